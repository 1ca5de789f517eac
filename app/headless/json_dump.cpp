// The window as one line of JSON, for tests, the headless program and the
// comparison with the Windows probe, which prints the same keys.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "protocol/cp1251.h"
#include "app/dialog_template.h"
#include "app/journal_template.h"
#include "app/headless/headless_window_system.h"

namespace headless {

std::string HeadlessWindowSystem::DumpJson() const {
    using Json = nlohmann::ordered_json;
    Json root;
    root["title"] = TextUtf8(dialogWindow);
    Json controls = Json::array();
    // The template's controls are the windows after the dialog, in template order.
    const std::size_t first = dialogWindow == ws::Window::None ? windows.size() : 1;
    for (std::size_t i = first; i < windows.size() && i <= dialog_template::kControls.size(); ++i) {
        const WindowData& data = windows[i];
        const ws::Window handle = HandleAt(i);
        Json control;
        control["id"] = data.id;
        control["class"] = ClassName(data.kind);
        control["text"] = TextUtf8(handle);
        control["visible"] = (data.style & ws::StyleVisible) != 0;
        control["rect"] = {data.rect.left, data.rect.top, data.rect.right, data.rect.bottom};
        switch (data.kind) {
        case WindowKind::Button:
            control["checked"] = data.checked;
            break;
        case WindowKind::UpDown:
        case WindowKind::Progress:
            control["position"] = data.position;
            break;
        case WindowKind::ComboBox: {
            Json items = Json::array();
            for (const std::string& item : data.items) items.push_back(cp1251::ToUtf8(item));
            control["items"] = std::move(items);
            control["selected"] = data.selected;
            break;
        }
        default:
            break;
        }
        controls.push_back(std::move(control));
    }
    root["controls"] = std::move(controls);
    root["status"] = StatusTextsUtf8();
    root["lamp"] = Lamp();
    if (outside.clipboard) root["clipboard"] = *outside.clipboard;
    if (!outside.opened.empty()) root["opened"] = outside.opened;
    if (!outside.messages.empty()) root["messages"] = outside.messages;
    if (!outside.information.empty()) root["information"] = outside.information;
    if (const ws::Window journal = ModelessDialog(journal_template::kTemplateId);
        journal != ws::Window::None)
        root["journal"] = Json::parse(const_cast<HeadlessWindowSystem*>(this)->DumpDialogJson(journal));
    // Texts are valid UTF-8 (every Windows-1251 byte converts); replacing
    // anything else keeps dump() from throwing.
    return root.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string HeadlessWindowSystem::DumpDialogJson(ws::Window dialog, int rows) {
    using Json = nlohmann::ordered_json;
    Json root;
    if (FindKind(dialog, WindowKind::Dialog) == nullptr) return "null";
    root["title"] = TextUtf8(dialog);
    Json controls = Json::array();
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const WindowData& data = windows[i];
        if (data.parent != dialog || data.destroyed || data.kind == WindowKind::Status) continue;
        const ws::Window handle = HandleAt(i);
        Json control;
        control["id"] = data.id;
        control["class"] = ClassName(data.kind);
        control["text"] = TextUtf8(handle);
        control["visible"] = (data.style & ws::StyleVisible) != 0;
        control["enabled"] = (data.style & 0x08000000) == 0;
        control["rect"] = {data.rect.left, data.rect.top, data.rect.right, data.rect.bottom};
        if (data.kind == WindowKind::ListView) {
            control["columns"] = data.columnTitles;
            control["count"] = data.itemCount;
            control["selected"] = data.selected;
            Json cells = Json::array();
            for (auto& row : ListRows(handle, 0, rows)) cells.push_back(std::move(row));
            control["rows"] = std::move(cells);
            // The text colours a paint would draw, "RRGGBB", null for the list's own.
            Json colours = Json::array();
            for (const auto& row : ListCellColours(handle, 0, rows)) {
                Json line = Json::array();
                for (const auto& colour : row) {
                    if (!colour) {
                        line.push_back(nullptr);
                        continue;
                    }
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "%02X%02X%02X", unsigned(*colour & 0xFF),
                                  unsigned((*colour >> 8) & 0xFF), unsigned((*colour >> 16) & 0xFF));
                    line.push_back(hex);
                }
                colours.push_back(std::move(line));
            }
            control["colours"] = std::move(colours);
        }
        controls.push_back(std::move(control));
    }
    root["controls"] = std::move(controls);
    return root.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace headless
