// HeadlessWindowSystem: an in-memory, deterministic implementation of the
// window-system seam, for tests and the headless program.
//
// What it models, and how:
//  - One dialog, built from dialog template 100 (app/dialog_template.h) for
//    the module instance Instance().  Rectangles are converted from dialog
//    units with the base units of 8-point "MS Shell Dlg", 6 x 13 pixels:
//    x = MulDiv(x, 6, 4), y = MulDiv(y, 13, 8), widths and heights likewise
//    (rounded to nearest, as the dialog manager does).  The dialog's client
//    area is the template size converted the same way (725 x 569).  An icon
//    static (SS_ICON) sizes itself to its 32 x 32 icon.
//  - Client rectangles lose a frame on each side: 3 pixels for a dialog
//    frame (WS_DLGFRAME or WS_EX_DLGMODALFRAME; this frame replaces a thin
//    WS_BORDER, as on the real platform), else 1 for WS_BORDER; plus 2 for
//    WS_EX_CLIENTEDGE and 1 for WS_EX_STATICEDGE.
//  - The status window is 22 pixels high along the bottom of its parent's
//    client area, full width.
//  - Every window draws into a surface of its client size (initially the
//    dialog face colour 0xF0F0F0; an icon static starts with its icon).
//    Icons are 32 x 32 discs: 107 red (0x0000DC), 108 grey (0x808080),
//    118 green (0x00A000); outside the disc DrawIcon leaves the pixels.
//  - Text extents are 6 pixels per byte and 13 pixels high, in every DC.
//  - Modeless dialogs (CreateModelessDialog) are built from their template
//    the same way, anywhere in app/dialog_templates.h; each has its own
//    procedure.  Their controls are driven and read through the ...In
//    functions, which name the dialog.  A destroyed window is unknown from
//    then on.  Virtual lists ask their dialog's procedure for every cell
//    text they are read for (msg::ListCellText), as the platform does when
//    it paints one.
//  - Timers run on a virtual clock that moves only in AdvanceTime (virtual
//    mode), or on the steady clock inside RunModalDialog (real-time mode).
//  - Bitmaps are 32 bits per pixel, as device-compatible bitmaps are on a
//    true-colour display; bitmap 109 is read from the BMP file given at
//    construction and converted to that format, as LoadBitmap does.
//
// Driving (Click, UpDownClick, SelectListEntry, ...) calls the dialog
// procedure synchronously on the caller's thread, as the platform does when
// a control notifies its parent.  Only PostTask may be called from other
// threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dialog_template.h"
#include "app/headless/raster.h"
#include "app/window_system.h"

namespace headless {

struct Options {
    bool realTime = false;          // ticks and the local time follow the real clocks
    std::string glyphBitmapPath;    // BMP file served as bitmap resource 109
    // False: drawing calls are checked and answered as usual but change no
    // pixel, for runs that never look at pixels (the program fuzz target),
    // where the pixel work would cost most of the time.  Surfaces then keep
    // their sizes without pixels, and Pixel and BitmapPixel give nothing.
    bool drawPixels = true;
    // Dialog base units in pixels: 6 x 13 for 8-point "MS Shell Dlg" at 96
    // dpi; other fonts and resolutions give larger ones (Wine: 7 x 14).
    int baseUnitX = 6;
    int baseUnitY = 13;
};

// Window classes, as GetClassName names them.
enum class WindowKind { Dialog, Static, Button, Edit, ComboBox, UpDown, Trackbar, Progress, Status, ListView };
const char* ClassName(WindowKind kind);

// Extra message numbers the headless platform sends besides the seam's.
namespace msg {
inline constexpr unsigned SetFont = 0x0030;
inline constexpr unsigned Notify = 0x004E;
}  // namespace msg
inline constexpr unsigned EditChange = 0x0300;         // EN_CHANGE
inline constexpr unsigned ScrollThumbPosition = 4;     // SB_THUMBPOSITION
inline constexpr unsigned ScrollEnd = 8;               // SB_ENDSCROLL
inline constexpr unsigned UpDownDeltaPos = 0xFFFFFD2E; // UDN_DELTAPOS
inline constexpr int IdOk = 1, IdCancel = 2;

// The record WM_NOTIFY carries for UDN_DELTAPOS (the platform's NMUPDOWN).
struct UpDownNotification {
    std::uintptr_t windowFrom;
    std::uintptr_t idFrom;
    unsigned code;
    int position;
    int delta;
};

// RunModalDialog's result when, in virtual mode, no timer runs and nothing is
// posted, so nothing could ever happen again.
inline constexpr std::intptr_t kModalLoopStalled = -2;

class HeadlessWindowSystem final : public ws::WindowSystem {
public:
    explicit HeadlessWindowSystem(Options options = {});
    ~HeadlessWindowSystem() override;
    HeadlessWindowSystem(const HeadlessWindowSystem&) = delete;
    HeadlessWindowSystem& operator=(const HeadlessWindowSystem&) = delete;

    // The one module instance whose resources this system serves.
    static ws::Instance Instance() { return ws::Instance(0x00400000); }

    // ---- The seam ----------------------------------------------------------
    std::intptr_t RunModalDialog(ws::Instance instance, int templateId, ws::Window owner,
                                 ws::DialogProcedure procedure) override;
    void EndProcess(unsigned exitCode) override;
    ws::Window GetDialogItem(ws::Window dialog, int id) override;
    void SetBigIcon(ws::Window window, ws::Icon icon) override;
    ws::Icon LoadIconResource(ws::Instance instance, int id) override;
    void InitCommonControls() override;

    void SetWindowText(ws::Window window, const char* text) override;
    int GetWindowText(ws::Window window, char* buffer, int size) override;
    int LoadStringResource(ws::Instance instance, unsigned id, char* buffer, int size) override;

    void SetCheck(ws::Window button, bool checked) override;
    bool IsChecked(ws::Window button) override;

    void UpDownSetRange(ws::Window upDown, int minimum, int maximum) override;
    void UpDownSetPos(ws::Window upDown, int position) override;
    int UpDownGetPos(ws::Window upDown) override;

    int ComboAddString(ws::Window combo, const char* text) override;
    int ComboFindString(ws::Window combo, const char* text) override;
    void ComboSetCurSel(ws::Window combo, int index) override;

    void ProgressSetRange(ws::Window progress, int minimum, int maximum) override;
    void ProgressSetPos(ws::Window progress, int position) override;

    ws::Window CreateStatusWindow(unsigned style, const char* text, ws::Window parent,
                                  int id) override;
    bool StatusSetParts(ws::Window status, int count, const int* rightEdges) override;
    std::intptr_t StatusSetText(ws::Window status, unsigned partAndStyle,
                                const char* text) override;

    bool SetTimer(ws::Window window, ws::TimerId id, unsigned periodMs) override;
    bool KillTimer(ws::Window window, ws::TimerId id) override;

    int GetProfileString(const char* section, const char* key, const char* defaultValue,
                         char* buffer, int size, const char* file) override;
    ws::LocalTime GetLocalTime() override;
    std::int64_t GetUnixTime() override;
    std::uint64_t GetTickCountMs() override { return Now(); }

    std::int32_t UtcOffsetAt(std::int64_t unixSeconds) override;
    ws::Rect GetClientRect(ws::Window window) override;
    int VerticalScrollBarWidth() override;
    ws::Dc GetDc(ws::Window window) override;
    void ReleaseDc(ws::Window window, ws::Dc dc) override;
    ws::Dc CreateCompatibleDc(ws::Dc dc) override;
    void DeleteDc(ws::Dc dc) override;
    ws::GdiObject CreateCompatibleBitmap(ws::Dc dc, int width, int height) override;
    ws::GdiObject LoadBitmapResource(ws::Instance instance, int id) override;
    bool GetBitmapInfo(ws::GdiObject bitmap, ws::BitmapInfo& info) override;
    ws::GdiObject CreateSolidBrush(ws::Colour colour) override;
    ws::GdiObject GetNullPen() override;
    ws::GdiObject SelectObject(ws::Dc dc, ws::GdiObject object) override;
    bool DeleteObject(ws::GdiObject object) override;
    void SetRop2(ws::Dc dc, int mode) override;
    bool DrawRectangle(ws::Dc dc, int left, int top, int right, int bottom) override;
    bool BitBlt(ws::Dc destination, int x, int y, int width, int height, ws::Dc source,
                int sourceX, int sourceY, ws::RasterOp op) override;
    bool GetTextExtent(ws::Dc dc, const char* text, int length, ws::Size& size) override;
    ws::Dc BeginPaint(ws::Window window, ws::PaintSession& session) override;
    void EndPaint(ws::Window window, ws::PaintSession& session) override;
    bool DrawIcon(ws::Dc dc, int x, int y, ws::Icon icon) override;
    ws::GdiObject CreatePen(ws::Colour colour) override;
    bool DrawLine(ws::Dc dc, int x0, int y0, int x1, int y1) override;
    // In the raster's own font (headless::DrawText), a cell per code point.
    bool DrawTextUtf8(ws::Dc dc, int x, int y, ws::TextAlign align, const char* textUtf8,
                      ws::Colour colour) override;
    ws::Size TextExtentUtf8(ws::Dc dc, const char* textUtf8) override;
    // An owner-drawn static is drawn at once: its dialog's procedure gets
    // msg::DrawControl with a DC on the static's surface.  Other windows: nothing.
    void InvalidateWindow(ws::Window window) override;

    bool AppendSystemMenuSeparator(ws::Window window) override;
    bool AppendSystemMenuItem(ws::Window window, unsigned commandId, const char* textUtf8) override;
    ws::Window CreateModelessDialog(ws::Instance instance, int templateId, ws::Window owner,
                                    ws::ContextDialogProcedure procedure, void* context) override;
    void DestroyWindow(ws::Window window) override;
    void BringToFront(ws::Window window) override;
    void SetFocus(ws::Window window) override;
    void EnableWindow(ws::Window window, bool enabled) override;
    void SetWindowTextUtf8(ws::Window window, const char* textUtf8) override;
    int GetWindowTextUtf8(ws::Window window, char* buffer, int size) override;
    // Combo boxes of modeless dialogs keep their entries in UTF-8; one with an
    // edit (CBS_DROPDOWN) keeps the edit's text beside them.
    int ComboAddStringUtf8(ws::Window combo, const char* textUtf8) override;
    void ComboResetContent(ws::Window combo) override;
    int ComboGetCurSel(ws::Window combo) override;
    void EditSetLimit(ws::Window edit, int characters) override;
    bool ListSetColumns(ws::Window list, const ws::ListColumn* columns, int count) override;
    void ListSetItemCount(ws::Window list, int count) override;
    void ListRedraw(ws::Window list) override;
    int ListGetSelection(ws::Window list) override;
    void ListSetSelection(ws::Window list, int row) override;

    // The ways out (app/headless/results_out.cpp): the clipboard keeps the
    // text, the Save As dialog answers what AnswerSaveAs set, an opened file
    // and an error message are recorded.
    bool SetClipboardTextUtf8(ws::Window owner, const char* textUtf8) override;
    bool ChooseSaveFile(ws::Window owner, const ws::SaveFileRequest& request, char* pathBuffer, int size,
                        int& typeIndex) override;
    bool OpenWithUserProgram(ws::Window owner, const char* pathUtf8) override;
    void ShowErrorMessage(ws::Window owner, const char* textUtf8, const char* captionUtf8) override;
    // The message is kept with the error messages; the answer is the next of
    // AnswerRetry's, else Cancel.
    bool AskRetry(ws::Window owner, const char* textUtf8, const char* captionUtf8) override;
    void AnswerRetry(std::vector<bool> answers) { outside.retryAnswers = std::move(answers); }
    void ShowInformationMessage(ws::Window owner, const char* textUtf8, const char* captionUtf8) override;

    // What the next Save As dialog answers: the path (UTF-8) and the index of
    // the file type; nullopt (the default): the user cancels.  Used once.
    struct SaveAnswer {
        std::string path;
        int typeIndex = 0;
    };
    void AnswerSaveAs(std::optional<SaveAnswer> answer) { outside.saveAnswer = std::move(answer); }
    // What the last Save As dialog offered.
    struct SaveDialogSeen {
        std::string title, folder, fileName;
        std::vector<std::string> typeNames;
    };
    const std::optional<SaveDialogSeen>& LastSaveDialog() const { return outside.lastSaveDialog; }
    const std::optional<std::string>& Clipboard() const { return outside.clipboard; }
    const std::vector<std::string>& OpenedFiles() const { return outside.opened; }
    const std::vector<std::string>& ErrorMessages() const { return outside.messages; }
    const std::vector<std::string>& InformationMessages() const { return outside.information; }
    // Whether OpenWithUserProgram fails, as on a system with no program for
    // the file's type.
    void SetNoUserProgram(bool none) { outside.noUserProgram = none; }
    // Ctrl+C in list `controlId` of `dialog`.
    bool PressCopyKey(ws::Window dialog, int controlId);

    // ---- Setting up (tests) ----------------------------------------------
    // Serves `contents` for INI file `file` (the name exactly as the program
    // passes it) instead of reading the file system.
    void SetProfileFile(const std::string& file, std::string contents);
    // Sets the local time of virtual mode; it then moves with the virtual
    // clock.  Without a time zone (SetTimeZone) GetUnixTime reads this local
    // time as UTC.
    void SetLocalTime(const ws::LocalTime& time);
    // The time zone of virtual mode: local time minus UTC at a Unix time.
    // Empty: UTC.  (Real-time mode uses the C library's, from TZ.)
    void SetTimeZone(std::function<std::int32_t(std::int64_t)> utcOffsetAt) {
        timeZone = std::move(utcOffsetAt);
    }
    // The pen a new DC starts with (the stock black pen), for reselecting it.
    ws::GdiObject DefaultPen() const { return stockBlackPen; }

    // Back to the state of a new window system with the same options: no
    // windows, objects, timers, tasks or settings files, the clocks at zero.
    // Only the glyph bitmap, once read from its file, is kept, so that runs
    // one after another (a fuzz target's inputs) need not read it again.
    void Reset();

    // ---- Running the dialog step by step ---------------------------------
    // Creates the dialog and delivers the messages up to and including
    // WM_INITDIALOG; the first repaint is then pending (see Pump).  0 on
    // success, negative when the dialog cannot be created.
    std::intptr_t StartDialog(ws::Instance instance, int templateId, ws::Window owner,
                              ws::DialogProcedure procedure);
    // Runs posted tasks and delivers a pending WM_PAINT.  Returns the number
    // of messages and tasks handled.
    int Pump();
    // Virtual mode: moves the clock by `ms`, delivering every timer tick that
    // falls due, in time order (ties in the order the timers were created).
    // Stops early when the process ends.  Returns the ticks delivered.
    int AdvanceTime(std::uint64_t ms);
    std::uint64_t Now() const;  // milliseconds on the clock in use

    // Thread-safe: queues `task` to run on the loop's thread between messages
    // (RunModalDialog, Pump), and wakes a waiting real-time loop.
    void PostTask(std::function<void()> task);
    // Called on the loop's thread at every turn of RunModalDialog's loop.
    void SetLoopHook(std::function<void()> hook) { loopHook = std::move(hook); }

    // ---- Driving as a user -----------------------------------------------
    // Each returns false, sending nothing, when the control is unknown,
    // hidden, of the wrong kind, or the process has ended.
    bool Click(int controlId);
    bool UpDownClick(int controlId, bool up);
    bool SelectListEntry(int controlId, int index);
    bool SelectListEntry(int controlId, const std::string& utf8Text);  // exact text
    bool Close();   // WM_CLOSE
    bool Paint();   // WM_PAINT
    bool Enter();   // WM_COMMAND IDOK, as the dialog manager sends for Enter
    bool Escape();  // WM_COMMAND IDCANCEL
    // The user's choice of system-menu item `commandId` of `window`
    // (WM_SYSCOMMAND); false when the menu has no such item.
    bool ChooseSystemMenuItem(ws::Window window, unsigned commandId);
    // In dialog `dialog` (the main one or a modeless one):
    bool ClickIn(ws::Window dialog, int controlId);  // a push button's or an automatic check box's click
    // The user replaces the text of edit `controlId` (UTF-8), limited as the
    // edit limits typing; the edit notifies EN_CHANGE.  Into a combo box with
    // an edit: its edit's text, and CBN_EDITCHANGE.
    bool TypeIn(ws::Window dialog, int controlId, const std::string& utf8Text);
    // The user picks entry `index` of combo box `controlId` (its edit, if
    // any, then shows it); CBN_SELCHANGE.
    bool SelectComboIn(ws::Window dialog, int controlId, int index);
    bool ClickListColumn(ws::Window dialog, int controlId, int column);
    bool SelectListRow(ws::Window dialog, int controlId, int row);  // -1: none
    bool CloseDialog(ws::Window dialog);  // WM_CLOSE, else IDCANCEL

    // ---- Reading back ----------------------------------------------------
    ws::Window Dialog() const { return dialogWindow; }
    // The live modeless dialog made from template `templateId`, or None.
    ws::Window ModelessDialog(int templateId) const;
    ws::Window ControlIn(ws::Window dialog, int controlId) const;
    ws::Window Focus() const { return focusWindow; }
    bool Enabled(ws::Window window) const;
    // Front-most first: the window BringToFront last raised, None if none was.
    ws::Window Front() const { return frontWindow; }
    // Items of the system menu of `window`: command ID and UTF-8 text; a
    // separator is {0, ""}.
    std::vector<std::pair<unsigned, std::string>> SystemMenuItems(ws::Window window) const;
    std::vector<std::string> ListColumnTitles(ws::Window list) const;
    std::vector<int> ListColumnWidths(ws::Window list) const;
    int ListItemCount(ws::Window list) const;
    int ListSelection(ws::Window list) const;
    // The texts of rows first..first + count - 1 (clipped to the list), each
    // asked of the dialog's procedure as a paint would.
    std::vector<std::vector<std::string>> ListRows(ws::Window list, int first, int count);
    // The text colours of the same cells, asked as a paint asks them
    // (msg::ListCellColour); nullopt where the list's own colour is drawn.
    std::vector<std::vector<std::optional<ws::Colour>>> ListCellColours(ws::Window list, int first, int count);
    // The dialog's controls as DumpJson writes the main window's, list views
    // with their columns, row count, selection and the first `rows` rows.
    std::string DumpDialogJson(ws::Window dialog, int rows = 200);
    ws::Window Control(int controlId) const;  // first control with the ID
    ws::Window StatusWindow() const { return statusWindow; }
    bool Ended() const { return ended; }
    unsigned ExitCode() const { return exitCode; }

    std::optional<WindowKind> Kind(ws::Window window) const;
    std::string Text(ws::Window window) const;      // Windows-1251 (lossy for UTF-8 windows)
    std::string TextUtf8(ws::Window window) const;
    std::string TextUtf8(int controlId) const { return TextUtf8(Control(controlId)); }
    bool Checked(int controlId) const;
    bool Visible(ws::Window window) const;
    unsigned Style(ws::Window window) const;
    ws::Rect WindowRect(ws::Window window) const;  // in the parent's client coordinates
    std::pair<int, int> UpDownRange(int controlId) const;
    int UpDownPos(int controlId) const;
    std::vector<std::string> ComboItemsUtf8(int controlId) const;
    std::vector<std::string> ComboItemsUtf8(ws::Window combo) const;
    // The items as stored (Windows-1251), without a copy; empty for an
    // unknown control.
    const std::vector<std::string>& ComboItems(int controlId) const;
    int ComboSelection(int controlId) const;
    std::pair<int, int> ProgressRange(int controlId) const;
    int ProgressPos(int controlId) const;
    std::vector<std::string> StatusTextsUtf8() const;
    std::vector<int> StatusEdges() const;
    std::vector<unsigned> StatusStyles() const;
    ws::Icon BigIcon(ws::Window window) const;
    // Resource ID of the icon last drawn into `window`'s DC, 0 if none.
    int LastIconDrawn(ws::Window window) const;
    // A pixel of `window`'s surface (client coordinates), if inside it.
    std::optional<ws::Colour> Pixel(ws::Window window, int x, int y) const;
    // A pixel of a bitmap, if inside it.
    std::optional<ws::Colour> BitmapPixel(ws::GdiObject bitmap, int x, int y) const;
    // The lamp in the indicator (40108) from its pixels: "red", "grey" or
    // "none" when neither lamp is seen.
    std::string Lamp() const;
    int InitCommonControlsCalls() const { return initCommonControlsCalls; }
    std::vector<std::pair<ws::Window, ws::TimerId>> RunningTimers() const;

    // Live objects, for leak checks: GDI objects created and not deleted
    // (stock objects excluded), and device contexts not deleted or released.
    int LiveGdiObjects() const;
    int LiveDcs() const { return int(dcs.size()); }

    // The window as one line of JSON: title, every template control in
    // template order, the status-bar part texts and the lamp.
    std::string DumpJson() const;

private:
    struct WindowData {
        WindowKind kind = WindowKind::Static;
        int id = 0;
        unsigned style = 0, exStyle = 0;
        ws::Window parent = ws::Window::None;
        ws::Rect rect;             // in the parent's client coordinates
        int clientWidth = 0, clientHeight = 0;
        std::string text;          // Windows-1251
        int iconId = 0;            // icon statics: the template's icon
        bool checked = false;
        int rangeMin = 0, rangeMax = 0, position = 0;
        std::vector<std::string> items;
        int selected = -1;
        std::vector<int> partEdges;
        std::vector<std::string> partTexts;
        std::vector<unsigned> partStyles;
        ws::Icon bigIcon = ws::Icon::None;
        int lastIcon = 0;
        mutable std::optional<Surface> surface;  // made on first use
        bool destroyed = false;
        bool utf8 = false;   // `text` is UTF-8 (windows of modeless dialogs), not Windows-1251
        int templateId = 0;  // dialogs: the template they were made from
        std::vector<std::pair<unsigned, std::string>> systemMenu;  // UTF-8
        int textLimit = 30000;  // edits: characters the user may type
        std::vector<ws::ListColumn> columns;  // list views; titles in columnTitles
        std::vector<std::string> columnTitles;
        int itemCount = 0;
        bool comboEdit = false;  // a combo box with an edit (CBS_DROPDOWN); its text in `text`, UTF-8
    };
    enum class ObjectKind { Bitmap, Brush, Pen, Font };
    struct GdiData {
        ObjectKind kind = ObjectKind::Brush;
        bool stock = false;
        ws::Colour colour = 0;   // brush or pen colour
        bool nullPen = false;
        Surface surface;         // bitmaps
        ws::Dc selectedInto = ws::Dc::None;
    };
    struct DcData {
        ws::Window window = ws::Window::None;  // None: a memory DC
        bool paint = false;                     // taken by BeginPaint
        ws::GdiObject bitmap = ws::GdiObject::None;
        ws::GdiObject brush = ws::GdiObject::None;
        ws::GdiObject pen = ws::GdiObject::None;
        int rop2 = ws::Rop2CopyPen;
    };
    struct Timer {
        ws::Window window;
        ws::TimerId id;
        unsigned period;
        std::uint64_t due;
        std::uint64_t order;  // creation order, for ties
    };

    static ws::Window HandleAt(std::size_t index) { return ws::Window(0x10000 + index * 4); }
    WindowData* Find(ws::Window window);
    const WindowData* Find(ws::Window window) const;
    WindowData* FindKind(ws::Window window, WindowKind kind);
    const WindowData* FindControl(int controlId) const;
    ws::Window Child(ws::Window parent, int id) const;  // first one made, or None
    ws::Window AddWindow(WindowData data);
    ws::MessageResult Send(unsigned message, ws::WParam wParam, ws::LParam lParam);
    bool CanDeliver() const { return dialogProcedure != nullptr && !ended; }
    bool DriveableControl(int controlId, WindowKind kind, WindowData*& data, ws::Window& handle);
    Surface& SurfaceOf(const WindowData& window) const;
    // A surface of that size; without drawPixels one with no pixels at all.
    Surface NewSurface(int width, int height, ws::Colour fill) const;
    // Builds a dialog and its controls from `dialogTemplate`; the handle of
    // the first control that takes the focus goes to `focus`.
    ws::Window BuildDialog(const dialog_template::DialogTemplate& dialogTemplate, ws::Window owner,
                           bool utf8Texts, ws::Window& focus);
    // Whether dialog `dialog` has a procedure (is the main or a live modeless one).
    bool HasProcedure(ws::Window dialog) const;
    ws::MessageResult SendTo(ws::Window dialog, unsigned message, ws::WParam wParam, ws::LParam lParam);
    WindowData* DriveableIn(ws::Window dialog, int controlId, WindowKind kind, ws::Window& handle);
    Surface* DcSurface(ws::Dc dc);
    GdiData* FindObject(ws::GdiObject object);
    ws::GdiObject AddObject(GdiData data);
    ws::Dc AddDc(DcData data);
    void AddStockObjects();
    std::optional<Timer> NextTimer(std::uint64_t limit) const;
    void DeliverTimer(const Timer& timer);
    int RunTasks();
    void RunRealTimeLoop();
    void RunVirtualLoop();
    std::uint64_t SteadyNow() const;

    Options options;
    std::vector<WindowData> windows;  // in creation order; see HandleAt
    // The first window made with each parent and control ID (its index in
    // `windows`), for the lookups by ID that the program and the drivers make
    // at every step; a window's parent and ID never change.
    std::map<std::pair<ws::Window, int>, std::size_t> childById;
    std::map<std::uintptr_t, GdiData> objects;
    std::map<std::uintptr_t, DcData> dcs;
    std::uintptr_t nextObject = 0x20000;
    std::uintptr_t nextDc = 0x30000;
    ws::GdiObject stockNullPen, stockBlackPen, stockWhiteBrush, stockBitmap, dialogFont;

    ws::Window dialogWindow = ws::Window::None;
    ws::Window statusWindow = ws::Window::None;
    ws::DialogProcedure dialogProcedure = nullptr;
    struct Modeless {
        ws::Window window;
        ws::ContextDialogProcedure procedure;
        void* context;
    };
    std::vector<Modeless> modelessDialogs;
    ws::Window focusWindow = ws::Window::None;
    ws::Window frontWindow = ws::Window::None;
    bool ended = false;
    unsigned exitCode = 0;
    bool paintPending = false;
    int initCommonControlsCalls = 0;

    std::vector<Timer> timers;
    std::uint64_t nextTimerOrder = 0;
    std::uint64_t virtualNow = 0;
    std::chrono::steady_clock::time_point start;

    std::chrono::sys_time<std::chrono::milliseconds> VirtualMoment() const;
    ws::LocalTime baseTime{2024, 1, 1, 12, 0, 0, 0};
    std::uint64_t baseTimeAt = 0;
    std::function<std::int32_t(std::int64_t)> timeZone;
    std::map<std::string, std::string> profileFiles;

    std::optional<Surface> glyphs;  // bitmap 109 as read from its file
    // The Windows-1251 form of a text of the built-in templates and string
    // table (static storage, so the address names the text), converted once:
    // a dialog is built anew for every input of a fuzz run.  Kept by Reset.
    const std::string& Windows1251(const char* utf8Resource);
    std::map<const char*, std::string> windows1251Texts;

    struct Outside {
        std::optional<std::string> clipboard;
        std::optional<SaveAnswer> saveAnswer;
        std::optional<SaveDialogSeen> lastSaveDialog;
        std::vector<std::string> opened;
        std::vector<std::string> messages;
        std::vector<bool> retryAnswers;  // taken from the front
        std::vector<std::string> information;
        bool noUserProgram = false;
    };
    Outside outside;

    std::function<void()> loopHook;
    mutable std::mutex taskMutex;
    std::condition_variable taskSignal;
    std::deque<std::function<void()>> tasks;
};

}  // namespace headless
