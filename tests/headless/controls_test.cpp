// The dialog built from template 100 and the control behaviours the program
// relies on.
#include <cstring>
#include <string>

#include "app/control_map.h"
#include "protocol/cp1251.h"
#include "app/dialog_template.h"
#include "dialog_fixture.h"

namespace {

using headless::HeadlessWindowSystem;
using headless_test::DialogTest;
using headless_test::High;
using headless_test::Low;
using headless_test::Recorder;

// Works without the fixture, whose SetUp clears the messages sent during start-up; those are the
// ones checked here.
TEST(DialogCreation, SendsTheFontBeforeInitDialogWhenEveryControlExists) {
    HeadlessWindowSystem windows;
    Recorder recorder;
    int controlsAtInit = 0;
    // Runs inside StartDialog, so the lookups see the dialog exactly as a program's own
    // WM_INITDIALOG handler would: the dialog handle must already be valid and the controls
    // created.
    recorder.reply = [&](const headless_test::Message& m) {
        if (m.message == ws::msg::InitDialog)
            for (const auto& control : dialog_template::kControls)
                if (windows.GetDialogItem(windows.Dialog(), control.id) != ws::Window::None)
                    ++controlsAtInit;
        // TRUE in answer to WM_INITDIALOG leaves the choice of focus to the system.
        return ws::True;
    };
    headless_test::CurrentRecorder() = &recorder;
    ASSERT_EQ(windows.StartDialog(HeadlessWindowSystem::Instance(), 100, ws::Window::None,
                                  headless_test::RecordingProcedure),
              0);
    // The recorder is a local object, so the shared pointer must not keep pointing at it once the
    // test returns.
    headless_test::CurrentRecorder() = nullptr;

    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_EQ(recorder.messages[0].message, headless::msg::SetFont);
    EXPECT_EQ(recorder.messages[1].message, ws::msg::InitDialog);
    // Focus goes to the first visible tab stop: the check box 40089.
    EXPECT_EQ(ws::Window(recorder.messages[1].wParam), windows.Control(ids::FormulaCheck));
    // Counts template entries whose id can be found, not distinct ids, so entries sharing an id
    // would each count.
    EXPECT_EQ(controlsAtInit, 61);
}

// A refused start must report a negative result, send no message and leave no dialog behind.
TEST(DialogCreation, FailsAtOnceWithoutSendingAnything) {
    struct Case {
        const char* what;
        ws::Instance instance;
        int templateId;
        ws::Window owner;
        bool withProcedure;
    };
    // Each row spoils one argument and keeps the other three valid, so a failing row points at the
    // one check concerned.
    const Case cases[] = {
        {"other template", HeadlessWindowSystem::Instance(), 101, ws::Window::None, true},
        {"foreign instance", ws::Instance(0x1234), 100, ws::Window::None, true},
        {"unknown owner", HeadlessWindowSystem::Instance(), 100, ws::Window(0x77), true},
        {"no procedure", HeadlessWindowSystem::Instance(), 100, ws::Window::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh window system and recorder for each row keep one case from affecting the next.
        HeadlessWindowSystem windows;
        Recorder recorder;
        headless_test::CurrentRecorder() = &recorder;
        EXPECT_LT(windows.RunModalDialog(c.instance, c.templateId, c.owner,
                                         c.withProcedure ? headless_test::RecordingProcedure : nullptr),
                  0);
        headless_test::CurrentRecorder() = nullptr;
        EXPECT_TRUE(recorder.messages.empty());
        EXPECT_EQ(windows.Dialog(), ws::Window::None);
    }
}

using Template = DialogTest;

TEST_F(Template, ControlsCarryClassTextStyleAndPixelRectangles) {
    // 40097 "ПУСК": x 58, y 289, 42 x 27 dialog units at 6 x 13 base units.
    const ws::Window start = Item(ids::Start);
    EXPECT_EQ(windows.Kind(start), headless::WindowKind::Button);
    // Text gives the window's own CP1251 bytes, TextUtf8 the same text converted.
    EXPECT_EQ(windows.Text(start), std::string(CP1251("ПУСК").c_str()));
    EXPECT_EQ(windows.TextUtf8(start), "ПУСК");
    const ws::Rect r = windows.WindowRect(start);
    // Horizontal units count 6/4 pixels and vertical ones 13/8, rounded to the nearest: left 58 *
    // 6 / 4 = 87, top 289 * 13 / 8 = 469.6, so 470. The width is 63 and the height 43.9, so 44,
    // which gives 150 and 514.
    EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom}), (std::array{87, 470, 150, 514}));

    // The voltage panel: WS_DLGFRAME (3) and WS_EX_CLIENTEDGE (2) on each side.
    const ws::Rect panel = windows.WindowRect(Item(ids::VoltagePanel));
    EXPECT_EQ(panel.right - panel.left, 231);
    EXPECT_EQ(panel.bottom - panel.top, 55);
    const ws::Rect client = windows.GetClientRect(Item(ids::VoltagePanel));
    // Both frames together take 5 pixels on each side: 231 - 10 = 221 across and 55 - 10 = 45
    // down.
    EXPECT_EQ(client.right, 221);
    EXPECT_EQ(client.bottom, 45);
    // An edit with WS_BORDER and WS_EX_DLGMODALFRAME: the dialog frame only.
    const ws::Rect edit = windows.WindowRect(Item(ids::CountEdit));
    // The 6 is 3 pixels of dialog frame on each side; WS_BORDER adds nothing to it.
    EXPECT_EQ(windows.GetClientRect(Item(ids::CountEdit)).right, edit.right - edit.left - 6);

    // The icon static takes its icon's size and starts with the grey lamp.
    const ws::Rect icon = windows.WindowRect(Item(ids::Indicator));
    EXPECT_EQ(icon.right - icon.left, 32);
    EXPECT_EQ(windows.Lamp(), "grey");

    EXPECT_FALSE(windows.Visible(Item(40110)));
    EXPECT_TRUE(windows.Visible(Item(ids::VoltagePanel)));
    EXPECT_EQ(windows.GetDialogItem(windows.Dialog(), 4242), ws::Window::None);
}

TEST_F(Template, UpDownClampsItsPositionToTheRange) {
    const ws::Window upDown = Item(ids::CountUpDown);
    // Before any range: the control's own default, 100 down to 0.
    EXPECT_EQ(windows.UpDownRange(ids::CountUpDown), (std::pair{100, 0}));
    windows.UpDownSetRange(upDown, 0, 5);
    struct Case { int set, expected; };
    // 6 and -3 lie outside 0 to 5 and stop at the nearer end. 0x10002 taken whole would stop at 5
    // too; it gives 2 because only the low 16 bits count as the position.
    for (const Case c : {Case{6, 5}, Case{-3, 0}, Case{4, 4}, Case{0x10002, 2}}) {
        windows.UpDownSetPos(upDown, c.set);
        EXPECT_EQ(windows.UpDownGetPos(upDown), c.expected) << c.set;
    }
    EXPECT_TRUE(recorder.messages.empty());  // programmatic changes notify nobody
}

TEST_F(Template, UpDownClickMovesWithinTheRangeAndNotifiesAsTheControlDoes) {
    const ws::Window upDown = Item(ids::IntervalUpDown);
    windows.UpDownSetRange(upDown, 0, 9);
    windows.UpDownSetPos(upDown, 8);

    struct Case { bool up; int expected; };
    // Starting from 8, the first click up reaches 9, the second is held there by the range, and
    // the click down returns to 8.
    for (const Case c : {Case{true, 9}, Case{true, 9}, Case{false, 8}}) {
        recorder.messages.clear();
        ASSERT_TRUE(windows.UpDownClick(ids::IntervalUpDown, c.up));
        EXPECT_EQ(windows.UpDownGetPos(upDown), c.expected);
        // UDN_DELTAPOS first, then WM_VSCROLL thumb position and end of scroll,
        // even at the limit.
        ASSERT_EQ(recorder.messages.size(), 3u);
        EXPECT_EQ(recorder.messages[0].message, headless::msg::Notify);
        const auto scrolls = recorder.Of(ws::msg::VScroll);
        ASSERT_EQ(scrolls.size(), 2u);
        EXPECT_EQ(Low(scrolls[0].wParam), headless::ScrollThumbPosition);
        // The high word carries the position after the click, so a handler can read the new value
        // from the message itself.
        EXPECT_EQ(High(scrolls[0].wParam), unsigned(c.expected));
        EXPECT_EQ(ws::Window(scrolls[0].lParam), upDown);
        EXPECT_EQ(Low(scrolls[1].wParam), headless::ScrollEnd);
    }

    // A parent that refuses the change keeps the position; the scroll still comes.
    recorder.reply = [](const headless_test::Message& m) {
        // TRUE in answer to the notification vetoes the step; it is asked before the position
        // moves, which is why it comes first.
        return m.message == headless::msg::Notify ? ws::True : ws::False;
    };
    recorder.messages.clear();
    ASSERT_TRUE(windows.UpDownClick(ids::IntervalUpDown, false));
    // An accepted click down would have given 7.
    EXPECT_EQ(windows.UpDownGetPos(upDown), 8);
    EXPECT_EQ(recorder.Of(ws::msg::VScroll).size(), 2u);
}

TEST_F(Template, DropDownListKeepsInsertionOrderAndFindsByPrefix) {
    const ws::Window list = Item(ids::TestList);
    for (const char* text : {"00012", "00003", "00120"}) windows.ComboAddString(list, text);
    // The result is the zero-based index of the new entry, so the fourth text gets 3.
    EXPECT_EQ(windows.ComboAddString(list, CP1251("Тест").c_str()), 3);
    EXPECT_EQ(windows.ComboAddString(list, "00012"), 4);  // duplicates are kept
    EXPECT_EQ(windows.ComboItemsUtf8(ids::TestList),
              (std::vector<std::string>{"00012", "00003", "00120", "Тест", "00012"}));

    struct Case { const char* utf8; int expected; };
    // An entry matches when it begins with the text searched for, whatever the case, Cyrillic
    // included, and the first match in list order wins. "000" fits both 00012 and 00003 and gives
    // 0; "0012" fits only 00120, at 2. "000120" finds nothing: an entry that is merely the
    // beginning of the search text does not match.
    for (const Case c : {Case{"00012", 0}, Case{"0012", 2}, Case{"000", 0}, Case{"тЕс", 3},
                         Case{"ТЕСТ", 3}, Case{"00013", -1}, Case{"000120", -1}}) {
        EXPECT_EQ(windows.ComboFindString(list, cp1251::FromUtf8(c.utf8).c_str()), c.expected)
            << c.utf8;
    }
    EXPECT_EQ(windows.ComboAddString(Item(ids::CountEdit), "x"), -1);  // not a list
    // A null text is answered as not found.
    EXPECT_EQ(windows.ComboFindString(list, nullptr), -1);
}

TEST_F(Template, ListSelectionReadsBackAndOnlyTheUserRaisesSelChange) {
    const ws::Window list = Item(ids::TestList);
    // The old contents make it visible that the call really writes the empty text and does not
    // just return 0.
    char text[16] = "junk";
    EXPECT_EQ(windows.GetWindowText(list, text, sizeof text), 0);
    EXPECT_STREQ(text, "");  // nothing selected: the empty text

    windows.ComboAddString(list, "00007");
    windows.ComboAddString(list, "00009");
    windows.ComboSetCurSel(list, 1);
    // The length returned leaves out the terminator.
    EXPECT_EQ(windows.GetWindowText(list, text, sizeof text), 5);
    EXPECT_STREQ(text, "00009");
    windows.ComboSetCurSel(list, 7);  // past the list: refused
    EXPECT_EQ(windows.ComboSelection(ids::TestList), 1);
    EXPECT_TRUE(recorder.messages.empty());

    // SelectListEntry plays the user: it selects the entry and tells the dialog, where
    // ComboSetCurSel above did so silently.
    ASSERT_TRUE(windows.SelectListEntry(ids::TestList, std::string("00007")));
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].message, ws::msg::Command);
    EXPECT_EQ(Low(recorder.messages[0].wParam), 1002u);
    // As in other WM_COMMAND messages from controls, the low word of wParam is the control's id,
    // the high word the notification code, and lParam the control's window.
    EXPECT_EQ(High(recorder.messages[0].wParam), ws::ComboSelChange);
    EXPECT_EQ(ws::Window(recorder.messages[0].lParam), list);
    EXPECT_EQ(windows.ComboSelection(ids::TestList), 0);

    EXPECT_FALSE(windows.SelectListEntry(ids::TestList, std::string("00008")));
    // The list has two entries, so index 2 is the first one past its end.
    EXPECT_FALSE(windows.SelectListEntry(ids::TestList, 2));
    // -1 clears the selection, and the window text is empty again.
    windows.ComboSetCurSel(list, -1);
    EXPECT_EQ(windows.GetWindowText(list, text, sizeof text), 0);
}

TEST_F(Template, AutoRadioButtonsFormOneGroupAcrossTheDialog) {
    const auto& rates = ids::Rates;
    windows.SetCheck(Item(ids::Rate0), true);
    windows.SetCheck(Item(ids::Rate1), true);  // programmatic: the other stays checked
    EXPECT_TRUE(windows.Checked(ids::Rate0));
    EXPECT_TRUE(recorder.messages.empty());

    ASSERT_TRUE(windows.Click(ids::Rate4));
    // Rate0 and Rate1 are both checked at this point, so the click has to clear every other button
    // of the group, not just one previous choice.
    for (int id : rates) EXPECT_EQ(windows.Checked(id), id == ids::Rate4) << id;
    // Only the clicked button notifies; the buttons it unchecks send nothing.
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(Low(recorder.messages[0].wParam), 40050u);
    EXPECT_EQ(High(recorder.messages[0].wParam), ws::ButtonClicked);
    EXPECT_EQ(ws::Window(recorder.messages[0].lParam), Item(ids::Rate4));

    ASSERT_TRUE(windows.Click(ids::Rate4));  // clicking a checked radio keeps it checked
    EXPECT_TRUE(windows.Checked(ids::Rate4));
    // The check boxes are not radio buttons: their state survives.
    windows.SetCheck(Item(ids::FormulaCheck), true);
    ASSERT_TRUE(windows.Click(ids::Rate5));
    EXPECT_TRUE(windows.Checked(ids::FormulaCheck));
}

TEST_F(Template, ClicksToggleCheckBoxesAndNotifyForPushButtonsOnly) {
    ASSERT_TRUE(windows.Click(ids::DelayCheck));
    EXPECT_TRUE(windows.Checked(ids::DelayCheck));
    ASSERT_TRUE(windows.Click(ids::DelayCheck));
    EXPECT_FALSE(windows.Checked(ids::DelayCheck));
    ASSERT_TRUE(windows.Click(ids::Start));  // ПУСК
    EXPECT_FALSE(windows.Checked(ids::Start));
    // Three clicks, three messages: the two on the check box notify as well, and the push button's
    // comes last, at index 2. The push button differs in keeping no checked state.
    ASSERT_EQ(recorder.messages.size(), 3u);
    EXPECT_EQ(Low(recorder.messages[2].wParam), 40097u);

    recorder.messages.clear();
    // Click returns false for a control that cannot be clicked as well as for an id that does not
    // exist, and the dialog hears of neither.
    EXPECT_FALSE(windows.Click(40131));  // a group box
    EXPECT_FALSE(windows.Click(ids::CountEdit));  // an edit
    EXPECT_FALSE(windows.Click(4242));   // no such control
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(Template, SettingAnEditsTextRaisesEnChange) {
    // Unlike check marks, up-down positions and list selections, an edit's text notifies even when
    // the program sets it. The message has arrived by the time the call returns, so the dialog
    // procedure runs inside SetWindowText.
    windows.SetWindowText(Item(ids::CountEdit), "6");
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].message, ws::msg::Command);
    EXPECT_EQ(Low(recorder.messages[0].wParam), 40091u);
    EXPECT_EQ(High(recorder.messages[0].wParam), headless::EditChange);
    EXPECT_EQ(ws::Window(recorder.messages[0].lParam), Item(ids::CountEdit));
    EXPECT_EQ(windows.TextUtf8(ids::CountEdit), "6");

    recorder.messages.clear();
    windows.SetWindowText(Item(ids::Countdown), " 5:07");  // a static: no notification
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_EQ(windows.TextUtf8(ids::Countdown), " 5:07");
}

TEST_F(Template, GetWindowTextTruncatesAndAlwaysTerminates) {
    windows.SetWindowText(Item(ids::Countdown), "12:34");
    struct Case { int size; int copied; const char* text; };
    // The size includes the terminator: 6 is just enough for "12:34", 5 leaves room for four
    // characters, and 1 only for the terminator.
    for (const Case c : {Case{16, 5, "12:34"}, Case{6, 5, "12:34"}, Case{5, 4, "12:3"},
                         Case{1, 0, ""}}) {
        char buffer[20];
        // The filling shows up any write past the given size. The buffer is larger than the
        // largest size, 16, so reading buffer[c.size] stays inside it.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(windows.GetWindowText(Item(ids::Countdown), buffer, c.size), c.copied);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(buffer[c.size], 'x') << "wrote past the buffer of " << c.size;
    }
    char untouched = 'x';
    // With size 0 there is no room even for a terminator, so nothing may be written.
    EXPECT_EQ(windows.GetWindowText(Item(ids::Countdown), &untouched, 0), 0);
    EXPECT_EQ(untouched, 'x');
    char buffer[8];
    // For an unknown window the buffer is still set to the empty text, so a caller never reads
    // uninitialised bytes.
    EXPECT_EQ(windows.GetWindowText(ws::Window(0x99), buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(Template, ProgressBarClampsToItsRange) {
    const ws::Window progress = Item(ids::Progress);
    windows.ProgressSetRange(progress, 0, 100);
    struct Case { int set, expected; };
    for (const Case c : {Case{150, 100}, Case{-5, 0}, Case{42, 42}}) {
        windows.ProgressSetPos(progress, c.set);
        EXPECT_EQ(windows.ProgressPos(ids::Progress), c.expected) << c.set;
    }
    // The loop left the position at 42; the new range alone brings it to 10, with no further call
    // to set it.
    windows.ProgressSetRange(progress, 0, 10);  // a narrower range pulls the position in
    EXPECT_EQ(windows.ProgressPos(ids::Progress), 10);
}

TEST_F(Template, StatusWindowKeepsPartTextsStylesAndEdges) {
    // The status window is not part of the template; the program creates it on the running dialog,
    // where it can then be found by its id like the other controls.
    const ws::Window status =
        windows.CreateStatusWindow(0x50800000, "first", windows.Dialog(), ids::StatusWindow);
    ASSERT_NE(status, ws::Window::None);
    EXPECT_EQ(windows.GetDialogItem(windows.Dialog(), ids::StatusWindow), status);
    const ws::Rect rect = windows.WindowRect(status);
    // The bar sits on the lower edge of the dialog's client area.
    EXPECT_EQ(rect.bottom, windows.GetClientRect(windows.Dialog()).bottom);
    EXPECT_EQ(windows.GetClientRect(status).right, rect.right - rect.left - 2);  // WS_BORDER

    // Right edges of the five parts; -1 lets the last one run to the window's right border.
    const int edges[] = {300, 400, 500, 600, -1};
    ASSERT_TRUE(windows.StatusSetParts(status, 5, edges));
    // Part number and drawing style travel in one argument: part 1 with the raised look. The two
    // come apart again below, the text in StatusTextsUtf8()[1] and the style in StatusStyles()[1].
    EXPECT_EQ(windows.StatusSetText(status, 1 | ws::StatusPopOut, "A"), 1);
    EXPECT_EQ(windows.StatusSetText(status, 4, "12:00:00"), 1);
    EXPECT_EQ(windows.StatusSetText(status, 5, "nowhere"), 0);  // no such part
    // Setting the window's own text writes part 0, replacing the "first" it was created with.
    windows.SetWindowText(status, "zero");

    EXPECT_EQ(windows.StatusTextsUtf8(),
              (std::vector<std::string>{"zero", "A", "", "", "12:00:00"}));
    EXPECT_EQ(windows.StatusEdges(), (std::vector<int>{300, 400, 500, 600, -1}));
    EXPECT_EQ(windows.StatusStyles()[1], ws::StatusPopOut);
    // No parts at all, or no array of edges, is refused.
    EXPECT_FALSE(windows.StatusSetParts(status, 0, edges));
    EXPECT_FALSE(windows.StatusSetParts(status, 3, nullptr));
    EXPECT_EQ(windows.CreateStatusWindow(0x50800000, "x", ws::Window(0x55), 502), ws::Window::None);
}

TEST_F(Template, CloseUnhandledBecomesCancelAndEndProcessStopsAllDelivery) {
    // The recorder answers FALSE to WM_CLOSE, which counts as unhandled, so a command with the
    // cancel id follows it.
    ASSERT_TRUE(windows.Close());
    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_EQ(recorder.messages[0].message, ws::msg::Close);
    EXPECT_EQ(Low(recorder.messages[1].wParam), unsigned(headless::IdCancel));

    recorder.messages.clear();
    // Enter reaches the dialog as a command with the OK id.
    ASSERT_TRUE(windows.Enter());
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(Low(recorder.messages[0].wParam), unsigned(headless::IdOk));

    windows.EndProcess(3);
    EXPECT_TRUE(windows.Ended());
    EXPECT_EQ(windows.ExitCode(), 3u);
    recorder.messages.clear();
    // Once the process has ended, user actions report failure instead of being delivered.
    EXPECT_FALSE(windows.Click(ids::Start));
    EXPECT_FALSE(windows.Close());
    windows.SetWindowText(Item(ids::CountEdit), "7");  // the text is kept, nobody is told
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(Template, ResourcesComeFromTheOneInstance) {
    const ws::Instance module = HeadlessWindowSystem::Instance();
    char text[64];
    // The length counts CP1251 bytes, one for each character: 14 here, where UTF-8 would take 27.
    EXPECT_EQ(windows.LoadStringResource(module, 40010, text, sizeof text),
              int(std::strlen(CP1251("Поиск аппарата").c_str())));
    EXPECT_EQ(cp1251::ToUtf8(text), "Поиск аппарата");
    // The buffer still holds the previous string, so the check after this shows that a lookup
    // yielding nothing also empties it.
    EXPECT_EQ(windows.LoadStringResource(module, 40003, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    // Room for 5 bytes means four characters and the terminator.
    EXPECT_EQ(windows.LoadStringResource(module, 40011, text, 5), 4);  // truncated

    for (int id : {107, 108, 118}) EXPECT_NE(windows.LoadIconResource(module, id), ws::Icon::None);
    // Icons and bitmaps are looked up separately: 109 is no icon, though it is asked for as a
    // bitmap below.
    EXPECT_EQ(windows.LoadIconResource(module, 109), ws::Icon::None);
    EXPECT_EQ(windows.LoadIconResource(ws::Instance(1), 107), ws::Icon::None);
    EXPECT_EQ(windows.LoadBitmapResource(module, 109), ws::GdiObject::None);  // no glyph file given
}

}  // namespace
