// The one-line JSON picture of the window that the headless program prints
// and the Windows probe prints too.
#include <nlohmann/json.hpp>

#include "app/control_map.h"
#include "protocol/cp1251.h"
#include "app/dialog_template.h"
#include "dialog_fixture.h"

namespace {

using headless_test::DialogTest;
using Json = nlohmann::ordered_json;

using Dump = DialogTest;

// Every kind of control gets a value of its own first, so that the dump has something other than
// defaults to show.
TEST_F(Dump, HasTheAgreedShapeWithEveryTemplateControlInOrder) {
    const ws::Window status = windows.CreateStatusWindow(0x50800000, "", windows.Dialog(), ids::StatusWindow);
    const int edges[] = {100, 200, 300, 400, -1};
    windows.StatusSetParts(status, 5, edges);
    windows.StatusSetText(status, 0, CP1251("Поиск аппарата").c_str());
    windows.UpDownSetRange(Item(ids::CountUpDown), 0, 5);
    // 6 is above the range and stops at 5, the position expected below.
    windows.UpDownSetPos(Item(ids::CountUpDown), 6);
    windows.ComboAddString(Item(ids::TestList), "00012");
    windows.ComboAddString(Item(ids::TestList), "00013");
    windows.ComboSetCurSel(Item(ids::TestList), 1);
    windows.SetCheck(Item(ids::Rate1), true);
    windows.ProgressSetPos(Item(ids::Progress), 40);

    const std::string line = windows.DumpJson();
    // The dump answers one line command, so a line break inside it would look like the start of
    // another answer.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const Json dump = Json::parse(line);

    std::vector<std::string> keys;
    // ordered_json keeps the keys as they stand in the text; the plain json type would sort them
    // and hide their order.
    for (const auto& item : dump.items()) keys.push_back(item.key());
    // There is no "clipboard" key, since nothing has been copied yet.
    EXPECT_EQ(keys, (std::vector<std::string>{"title", "controls", "status", "lamp"}));
    EXPECT_EQ(dump["title"], "ZELT-12K");
    EXPECT_EQ(dump["status"], Json({"Поиск аппарата", "", "", "", ""}));
    EXPECT_EQ(dump["lamp"], "grey");

    const Json& controls = dump["controls"];
    // The status window is left out of the controls although it is a child of the dialog; its
    // parts appear under "status".
    ASSERT_EQ(controls.size(), dialog_template::kControls.size());
    for (std::size_t i = 0; i < controls.size(); ++i)
        EXPECT_EQ(controls[i]["id"], dialog_template::kControls[i].id) << i;

    // Compares the object as text, which fixes the order of its keys too. The rectangle is left,
    // top, right, bottom.
    EXPECT_EQ(controls[0].dump(),
              R"({"id":65535,"class":"Static","text":"Количество измерений","visible":true,"rect":[75,351,195,364]})");
    // Returns the first control with the id. An unknown id gives a null value, and looking up a
    // key in that gives null again, so a comparison with an expected value fails without ending
    // the test program.
    auto byId = [&](int id) {
        for (const Json& c : controls)
            if (c["id"] == id) return c;
        return Json();
    };
    EXPECT_EQ(byId(ids::CountUpDown)["class"], "msctls_updown32");
    EXPECT_EQ(byId(ids::CountUpDown)["position"], 5);
    EXPECT_EQ(byId(ids::Progress)["position"], 40);
    EXPECT_EQ(byId(ids::Rate1)["checked"], true);
    // Push buttons carry "checked" as well, always false for this one; the edit further down has
    // no such key.
    EXPECT_EQ(byId(ids::Start)["checked"], false);
    EXPECT_EQ(byId(ids::TestList)["class"], "ComboBox");
    EXPECT_EQ(byId(ids::TestList)["items"], Json({"00012", "00013"}));
    EXPECT_EQ(byId(ids::TestList)["selected"], 1);
    EXPECT_EQ(byId(ids::TestList)["text"], "00013");
    EXPECT_EQ(byId(40130)["class"], "msctls_trackbar32");
    EXPECT_EQ(byId(40110)["visible"], false);
    EXPECT_EQ(byId(ids::Indicator)["text"], "");  // the icon static's text is its icon
    EXPECT_FALSE(byId(ids::CountEdit).contains("checked"));
    EXPECT_FALSE(byId(ids::CountEdit).contains("position"));
}

TEST_F(Dump, ShowsTheRedLampOnceDrawn) {
    const ws::Window indicator = Item(ids::Indicator);
    const ws::Dc dc = windows.GetDc(indicator);
    // The lamp is not set directly: it follows the icon drawn into the indicator's device context,
    // and 107 is the red one.
    windows.DrawIcon(dc, 0, 0, windows.LoadIconResource(headless::HeadlessWindowSystem::Instance(), 107));
    windows.ReleaseDc(indicator, dc);
    EXPECT_EQ(Json::parse(windows.DumpJson())["lamp"], "red");
    // The key stays, with an empty array, so a reader need not test for its presence.
    EXPECT_EQ(Json::parse(windows.DumpJson())["status"], Json::array());  // no status window yet
}

}  // namespace
