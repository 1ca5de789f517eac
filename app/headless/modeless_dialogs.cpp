// The headless window system's second windows: the system menu, modeless
// dialogs, UTF-8 texts and the virtual list view.
#include <algorithm>
#include <cstring>

#include "protocol/cp1251.h"
#include "app/dialog_templates.h"
#include "app/headless/headless_window_system.h"

namespace headless {

namespace {

constexpr unsigned kStyleDisabled = 0x08000000;
constexpr unsigned kButtonTypeMask = 0x0F;
constexpr unsigned kPushButton = 0, kDefPushButton = 1, kAutoCheckBox = 3;
constexpr int kIdCancel = 2;
constexpr int kCellBytes = 512;  // the most a list cell shows, as the platform's buffer

// Packs a control ID into the low 16 bits and a notification code into the high 16, the layout of
// WM_COMMAND: ID 2 with code 1 gives 0x10002. Masking keeps a negative or too large ID from
// spilling into the code.
ws::WParam MakeWParam(unsigned low, unsigned high) {
    return ws::WParam((low & 0xFFFF) | (std::uintptr_t(high & 0xFFFF) << 16));
}

// `utf8` with malformed sequences as U+FFFD, as a wide-character platform
// stores it, cut after `limit` UTF-16 units.
std::string Normalised(const std::string& utf8, std::size_t limit) {
    std::string out;
    std::size_t units = 0;
    // DecodeUtf8 moves `i` past what it decoded, and the loop relies on that to end.
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        const char32_t cp = cp1251::DecodeUtf8(utf8, i);
        // Code points above 0xFFFF need a surrogate pair. With a limit of 3, a second such
        // character brings the count to 4 and is left out whole, so a pair is not split.
        units += cp > 0xFFFF ? 2 : 1;
        if (units > limit) break;
        if (cp == 0xFFFD && !(i - start == 3 && utf8.compare(start, 3, "\xEF\xBF\xBD") == 0))
            out += "\xEF\xBF\xBD";
        else
            out.append(utf8, start, i - start);
    }
    return out;
}

}  // namespace

// The main dialog's procedure has a field of its own; the others count as long as they are listed
// in modelessDialogs. DestroyWindow removes the entry, so asking again after a message tells
// whether the dialog survived it.
bool HeadlessWindowSystem::HasProcedure(ws::Window dialog) const {
    if (dialog == ws::Window::None) return false;
    if (dialog == dialogWindow) return dialogProcedure != nullptr;
    return std::any_of(modelessDialogs.begin(), modelessDialogs.end(),
                       [&](const Modeless& m) { return m.window == dialog; });
}

// Runs the dialog's procedure before returning. The procedure may create or destroy windows, so
// callers must not use a WindowData pointer from before the call and have to look the window up
// again. A result of 0 can also mean that nobody received the message.
ws::MessageResult HeadlessWindowSystem::SendTo(ws::Window dialog, unsigned message, ws::WParam wParam,
                                               ws::LParam lParam) {
    if (ended || dialog == ws::Window::None || Find(dialog) == nullptr) return 0;
    if (dialog == dialogWindow)
        return dialogProcedure != nullptr ? dialogProcedure(dialog, message, wParam, lParam) : 0;
    for (const Modeless& m : modelessDialogs)
        if (m.window == dialog) {
            const Modeless copy = m;  // the procedure may destroy its window
            return copy.procedure(copy.context, dialog, message, wParam, lParam);
        }
    return 0;
}

// ---- System menu ----------------------------------------------------------------

bool HeadlessWindowSystem::AppendSystemMenuSeparator(ws::Window window) {
    WindowData* data = FindKind(window, WindowKind::Dialog);
    if (data == nullptr) return false;
    // ID 0 marks a separator, which is why items with that ID are refused both when added and when
    // chosen.
    data->systemMenu.emplace_back(0, std::string());
    return true;
}

// An ID such as 0x0010 is accepted, while 0x0011 is refused for its low bits. The text is cut at
// 65535 UTF-16 units.
bool HeadlessWindowSystem::AppendSystemMenuItem(ws::Window window, unsigned commandId,
                                                const char* textUtf8) {
    WindowData* data = FindKind(window, WindowKind::Dialog);
    // The system keeps the IDs from SC_SIZE up and uses the low four bits itself.
    if (data == nullptr || textUtf8 == nullptr || commandId == 0 ||
        commandId >= ws::kSystemCommandFirst || (commandId & 0xF) != 0)
        return false;
    data->systemMenu.emplace_back(commandId, Normalised(textUtf8, 0xFFFF));
    return true;
}

// True means that the command was delivered; what the procedure answered is dropped. Only IDs
// added to this window's menu can be chosen.
bool HeadlessWindowSystem::ChooseSystemMenuItem(ws::Window window, unsigned commandId) {
    const WindowData* data = FindKind(window, WindowKind::Dialog);
    if (data == nullptr || commandId == 0 || !HasProcedure(window) || ended) return false;
    const bool present = std::any_of(data->systemMenu.begin(), data->systemMenu.end(),
                                     [&](const auto& item) { return item.first == commandId; });
    if (!present) return false;
    SendTo(window, ws::msg::SysCommand, commandId, 0);
    return true;
}

std::vector<std::pair<unsigned, std::string>> HeadlessWindowSystem::SystemMenuItems(
    ws::Window window) const {
    const WindowData* data = Find(window);
    return data != nullptr ? data->systemMenu : std::vector<std::pair<unsigned, std::string>>{};
}

// ---- Modeless dialogs ---------------------------------------------------------------

ws::Window HeadlessWindowSystem::CreateModelessDialog(ws::Instance instance, int templateId,
                                                      ws::Window owner,
                                                      ws::ContextDialogProcedure procedure,
                                                      void* context) {
    const dialog_template::DialogTemplate* dt = dialog_template::FindTemplate(templateId);
    // Template 100 is the main dialog's, run modally.
    if (procedure == nullptr || instance != Instance() || dt == nullptr ||
        templateId == dialog_template::kTemplateId || ended)
        return ws::Window::None;
    // None is a valid owner, but a handle that no longer leads to a window is not.
    if (owner != ws::Window::None && Find(owner) == nullptr) return ws::Window::None;
    ws::Window focus = ws::Window::None;
    const ws::Window dialog = BuildDialog(*dt, owner, true, focus);
    if (dialog == ws::Window::None) return ws::Window::None;
    // SendTo finds the procedure through this list, so the entry must exist before the two
    // messages below; otherwise both would return 0 without reaching it.
    modelessDialogs.push_back({dialog, procedure, context});
    SendTo(dialog, msg::SetFont, ws::WParam(dialogFont), 0);
    // A True answer lets the dialog manager give the focus to that control.
    if (SendTo(dialog, ws::msg::InitDialog, ws::WParam(focus), 0) != 0 && Find(focus) != nullptr)
        focusWindow = focus;
    // The procedure may have destroyed its dialog during either message, so the handle is looked
    // up again and the caller gets None in that case.
    if (Find(dialog) != nullptr) frontWindow = dialog;
    return Find(dialog) != nullptr ? dialog : ws::Window::None;
}

// Marks the dialog and its children as destroyed but leaves their entries in `windows`, so the
// indexes that HandleAt turns into handles do not shift. Marking comes first because the cleanup
// of timers and focus asks Find which windows still exist. The procedure is not told.
void HeadlessWindowSystem::DestroyWindow(ws::Window window) {
    WindowData* data = FindKind(window, WindowKind::Dialog);
    if (data == nullptr || window == dialogWindow) return;  // the main dialog ends with the process
    data->destroyed = true;
    for (WindowData& child : windows)
        if (child.parent == window) child.destroyed = true;
    modelessDialogs.erase(std::remove_if(modelessDialogs.begin(), modelessDialogs.end(),
                                         [&](const Modeless& m) { return m.window == window; }),
                          modelessDialogs.end());
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const Timer& timer) { return Find(timer.window) == nullptr; }),
                 timers.end());
    if (Find(focusWindow) == nullptr) focusWindow = ws::Window::None;
    if (frontWindow == window) frontWindow = ws::Window::None;
}

void HeadlessWindowSystem::BringToFront(ws::Window window) {
    if (FindKind(window, WindowKind::Dialog) != nullptr) frontWindow = window;
}

// Sends no message. A handle that leads to no window leaves the focus where it was.
void HeadlessWindowSystem::SetFocus(ws::Window window) {
    if (Find(window) != nullptr) focusWindow = window;
}

void HeadlessWindowSystem::EnableWindow(ws::Window window, bool enabled) {
    if (WindowData* data = Find(window)) {
        if (enabled) data->style &= ~kStyleDisabled;
        else data->style |= kStyleDisabled;
    }
}

bool HeadlessWindowSystem::Enabled(ws::Window window) const {
    const WindowData* data = Find(window);
    return data != nullptr && (data->style & kStyleDisabled) == 0;
}

// When several dialogs come from the same template, the one created first is returned.
ws::Window HeadlessWindowSystem::ModelessDialog(int templateId) const {
    for (const Modeless& m : modelessDialogs)
        if (const WindowData* data = Find(m.window); data != nullptr && data->templateId == templateId)
            return m.window;
    return ws::Window::None;
}

// Different dialogs may use the same control ID, so the parent has to match too. Destroyed entries
// are skipped, as they keep their parent and ID.
ws::Window HeadlessWindowSystem::ControlIn(ws::Window dialog, int controlId) const {
    if (dialog == ws::Window::None || Find(dialog) == nullptr) return ws::Window::None;
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (windows[i].parent == dialog && windows[i].id == controlId && !windows[i].destroyed)
            return HandleAt(i);
    return ws::Window::None;
}

// ---- UTF-8 texts ----------------------------------------------------------------------

void HeadlessWindowSystem::SetWindowTextUtf8(ws::Window window, const char* textUtf8) {
    WindowData* data = Find(window);
    if (data == nullptr) return;
    const std::string value = Normalised(textUtf8 != nullptr ? textUtf8 : "", std::string::npos);
    if (data->kind == WindowKind::ComboBox && data->comboEdit) {
        data->text = value;
        return;
    }
    if (data->kind == WindowKind::Status || data->kind == WindowKind::ComboBox) {
        SetWindowText(window, cp1251::FromUtf8(value).c_str());
        return;
    }
    data->text = data->utf8 ? value : cp1251::FromUtf8(value);
    // The edit control tells its parent that its text changed.
    if (data->kind == WindowKind::Edit)
        SendTo(data->parent, ws::msg::Command, MakeWParam(unsigned(data->id), ws::EditChanged),
               ws::LParam(window));
}

int HeadlessWindowSystem::GetWindowTextUtf8(ws::Window window, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    // Terminated before the lookup, so an unknown window leaves an empty string in the buffer.
    buffer[0] = '\0';
    if (Find(window) == nullptr) return 0;
    const std::string text = TextUtf8(window);
    // If the first byte left out is a continuation byte, the cut falls inside a character and
    // moves back to its lead byte. For 61 D1 8F and size 3, n starts at 2; 8F is a continuation
    // byte, so n becomes 1, where D1 starts a character, and only "a" is copied.
    std::size_t n = std::min(text.size(), std::size_t(size - 1));
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return int(n);
}

int HeadlessWindowSystem::ComboAddStringUtf8(ws::Window combo, const char* textUtf8) {
    WindowData* data = FindKind(combo, WindowKind::ComboBox);
    if (data == nullptr || textUtf8 == nullptr) return -1;
    const std::string value = Normalised(textUtf8, std::string::npos);
    data->items.push_back(data->utf8 ? value : cp1251::FromUtf8(value));
    return int(data->items.size()) - 1;
}

void HeadlessWindowSystem::ComboResetContent(ws::Window combo) {
    if (WindowData* data = FindKind(combo, WindowKind::ComboBox)) {
        data->items.clear();
        data->selected = -1;
        if (data->comboEdit) data->text.clear();
    }
}

int HeadlessWindowSystem::ComboGetCurSel(ws::Window combo) {
    const WindowData* data = FindKind(combo, WindowKind::ComboBox);
    return data != nullptr ? data->selected : -1;
}

// TypeIn applies the limit, in UTF-16 units. Text that is already in the control is not shortened.
void HeadlessWindowSystem::EditSetLimit(ws::Window edit, int characters) {
    if (WindowData* data = FindKind(edit, WindowKind::Edit))
        data->textLimit = characters > 0 ? characters : 0x7FFFFFFE;  // 0: the largest
}

// ---- Virtual list view --------------------------------------------------------------

bool HeadlessWindowSystem::ListSetColumns(ws::Window list, const ws::ListColumn* columns, int count) {
    WindowData* data = FindKind(list, WindowKind::ListView);
    if (data == nullptr || count < 0 || (columns == nullptr && count > 0)) return false;
    // These copies still hold the caller's title pointers, which need not outlive the call. The
    // titles are therefore copied into columnTitles, and the pointers are cleared at the end.
    data->columns.assign(columns, columns + count);
    data->columnTitles.clear();
    for (int i = 0; i < count; ++i)
        data->columnTitles.push_back(Normalised(columns[i].titleUtf8 ? columns[i].titleUtf8 : "", 0xFFFF));
    for (auto& column : data->columns) column.titleUtf8 = nullptr;  // the copies above hold the texts
    return true;
}

// Drops the selection even if the count stays the same, and does so without a selection message.
void HeadlessWindowSystem::ListSetItemCount(ws::Window list, int count) {
    WindowData* data = FindKind(list, WindowKind::ListView);
    if (data == nullptr) return;
    data->itemCount = std::max(0, count);
    data->selected = -1;
}

void HeadlessWindowSystem::ListRedraw(ws::Window) {}  // texts are asked for whenever they are read

int HeadlessWindowSystem::ListGetSelection(ws::Window list) { return ListSelection(list); }

// Row -1 clears the selection. The parent is told even when the row was already selected, so a
// procedure that calls this while handling the message would be entered again.
void HeadlessWindowSystem::ListSetSelection(ws::Window list, int row) {
    WindowData* data = FindKind(list, WindowKind::ListView);
    if (data == nullptr || row < -1 || row >= data->itemCount) return;
    data->selected = row;
    SendTo(data->parent, ws::msg::ListSelectionChange, ws::WParam(data->id), ws::LParam(row));
}

int HeadlessWindowSystem::ListSelection(ws::Window list) const {
    const WindowData* data = Find(list);
    return data != nullptr && data->kind == WindowKind::ListView ? data->selected : -1;
}

int HeadlessWindowSystem::ListItemCount(ws::Window list) const {
    const WindowData* data = Find(list);
    return data != nullptr && data->kind == WindowKind::ListView ? data->itemCount : 0;
}

std::vector<std::string> HeadlessWindowSystem::ListColumnTitles(ws::Window list) const {
    const WindowData* data = Find(list);
    return data != nullptr ? data->columnTitles : std::vector<std::string>{};
}

std::vector<int> HeadlessWindowSystem::ListColumnWidths(ws::Window list) const {
    std::vector<int> widths;
    if (const WindowData* data = Find(list))
        for (const auto& column : data->columns) widths.push_back(column.width);
    return widths;
}

// The control stores no cell texts, so each one is asked of the parent's procedure. The result may
// hold fewer rows than `count`, when the list ends or its window is destroyed.
std::vector<std::vector<std::string>> HeadlessWindowSystem::ListRows(ws::Window list, int first,
                                                                     int count) {
    std::vector<std::vector<std::string>> rows;
    const WindowData* data = FindKind(list, WindowKind::ListView);
    if (data == nullptr || first < 0 || count <= 0) return rows;
    // What the loop needs is copied now, because the procedure may change `windows` and leave
    // `data` dangling. A new item count set during the loop is therefore not followed.
    const ws::Window parent = data->parent;
    const int id = data->id;
    const int columns = int(data->columns.size());
    // The sum is made in long long so that a large count cannot overflow: first 5, count
    // 2147483647 and 8 items give an end of 8.
    const int end = int(std::min<long long>((long long)first + count, data->itemCount));
    char cell[kCellBytes];
    for (int row = first; row < end; ++row) {
        std::vector<std::string> texts;
        for (int column = 0; column < columns; ++column) {
            // A request that is not answered then yields an empty text and not that of the cell
            // before.
            cell[0] = '\0';
            ws::ListCellRequest request{row, column, cell, kCellBytes};
            SendTo(parent, ws::msg::ListCellText, ws::WParam(id), ws::LParam(reinterpret_cast<std::intptr_t>(&request)));
            cell[kCellBytes - 1] = '\0';  // whatever the procedure wrote
            texts.push_back(Normalised(cell, std::string::npos));
        }
        rows.push_back(std::move(texts));
        if (Find(list) == nullptr) break;  // the procedure destroyed its window
    }
    return rows;
}

std::vector<std::vector<std::optional<ws::Colour>>> HeadlessWindowSystem::ListCellColours(ws::Window list, int first,
                                                                                      int count) {
    std::vector<std::vector<std::optional<ws::Colour>>> rows;
    const WindowData* data = FindKind(list, WindowKind::ListView);
    if (data == nullptr || first < 0 || count <= 0) return rows;
    const ws::Window parent = data->parent;
    const int id = data->id;
    const int columns = int(data->columns.size());
    const int end = int(std::min<long long>((long long)first + count, data->itemCount));
    for (int row = first; row < end; ++row) {
        std::vector<std::optional<ws::Colour>> colours;
        for (int column = 0; column < columns; ++column) {
            ws::ListCellColourRequest request{row, column};
            SendTo(parent, ws::msg::ListCellColour, ws::WParam(id), ws::LParam(reinterpret_cast<std::intptr_t>(&request)));
            colours.push_back(request.coloured ? std::optional<ws::Colour>(request.colour) : std::nullopt);
        }
        rows.push_back(std::move(colours));
        if (Find(list) == nullptr) break;
    }
    return rows;
}

// ---- Driving --------------------------------------------------------------------------

HeadlessWindowSystem::WindowData* HeadlessWindowSystem::DriveableIn(ws::Window dialog, int controlId,
                                                                    WindowKind kind, ws::Window& handle) {
    // Shared check of the simulated user actions: the control must be of the expected kind,
    // visible and enabled, in a dialog with a procedure. `handle` is set even when null is
    // returned. The pointer holds only until the next message is sent.
    handle = ControlIn(dialog, controlId);
    WindowData* data = FindKind(handle, kind);
    if (data == nullptr || !HasProcedure(dialog) || ended ||
        (data->style & ws::StyleVisible) == 0 || (data->style & kStyleDisabled) != 0)
        return nullptr;
    return data;
}

bool HeadlessWindowSystem::ClickIn(ws::Window dialog, int controlId) {
    if (dialog == dialogWindow) return Click(controlId);
    ws::Window handle = ws::Window::None;
    WindowData* data = DriveableIn(dialog, controlId, WindowKind::Button, handle);
    if (data == nullptr) return false;
    const unsigned type = data->style & kButtonTypeMask;
    // Push buttons, and automatic check boxes, which the click turns over first.
    if (type == kAutoCheckBox) data->checked = !data->checked;
    else if (type != kPushButton && type != kDefPushButton) return false;
    SendTo(dialog, ws::msg::Command, MakeWParam(unsigned(controlId), ws::ButtonClicked), ws::LParam(handle));
    return true;
}

bool HeadlessWindowSystem::SelectComboIn(ws::Window dialog, int controlId, int index) {
    ws::Window handle = ws::Window::None;
    WindowData* data = DriveableIn(dialog, controlId, WindowKind::ComboBox, handle);
    if (data == nullptr || index < 0 || index >= int(data->items.size())) return false;
    focusWindow = handle;
    data->selected = index;
    if (data->comboEdit) data->text = data->items[std::size_t(index)];
    SendTo(dialog, ws::msg::Command, MakeWParam(unsigned(controlId), ws::ComboSelChange), ws::LParam(handle));
    return true;
}

bool HeadlessWindowSystem::TypeIn(ws::Window dialog, int controlId, const std::string& utf8Text) {
    ws::Window handle = ws::Window::None;
    if (WindowData* combo = DriveableIn(dialog, controlId, WindowKind::ComboBox, handle);
        combo != nullptr && combo->comboEdit && combo->utf8) {
        focusWindow = handle;
        combo->text = Normalised(utf8Text, std::string::npos);
        combo->selected = -1;
        SendTo(dialog, ws::msg::Command, MakeWParam(unsigned(controlId), ws::ComboEditChange), ws::LParam(handle));
        return true;
    }
    WindowData* data = DriveableIn(dialog, controlId, WindowKind::Edit, handle);
    if (data == nullptr) return false;
    focusWindow = handle;
    const std::string typed = Normalised(utf8Text, std::size_t(data->textLimit));
    data->text = data->utf8 ? typed : cp1251::FromUtf8(typed);
    SendTo(dialog, ws::msg::Command, MakeWParam(unsigned(controlId), ws::EditChanged), ws::LParam(handle));
    return true;
}

bool HeadlessWindowSystem::ClickListColumn(ws::Window dialog, int controlId, int column) {
    ws::Window handle = ws::Window::None;
    WindowData* data = DriveableIn(dialog, controlId, WindowKind::ListView, handle);
    // Columns count from 0, and only those set by ListSetColumns can be clicked.
    if (data == nullptr || column < 0 || column >= int(data->columns.size())) return false;
    SendTo(dialog, ws::msg::ListColumnClick, ws::WParam(controlId), ws::LParam(column));
    return true;
}

// Row -1 stands for no selection. The new row is stored before the message is sent, so
// ListGetSelection already returns it inside the procedure.
bool HeadlessWindowSystem::SelectListRow(ws::Window dialog, int controlId, int row) {
    ws::Window handle = ws::Window::None;
    WindowData* data = DriveableIn(dialog, controlId, WindowKind::ListView, handle);
    if (data == nullptr || row < -1 || row >= data->itemCount) return false;
    focusWindow = handle;
    data->selected = row;
    SendTo(dialog, ws::msg::ListSelectionChange, ws::WParam(controlId), ws::LParam(row));
    return true;
}

// True means that the dialog was asked to close, not that it is gone. A procedure may destroy its
// dialog on the close message and still return 0, so HasProcedure is asked again before the cancel
// command is sent.
bool HeadlessWindowSystem::CloseDialog(ws::Window dialog) {
    if (dialog == dialogWindow) return Close();
    if (!HasProcedure(dialog) || ended) return false;
    // Unhandled, WM_CLOSE becomes IDCANCEL in the default dialog processing.
    if (SendTo(dialog, ws::msg::Close, 0, 0) == 0 && HasProcedure(dialog))
        SendTo(dialog, ws::msg::Command, MakeWParam(kIdCancel, ws::ButtonClicked),
               ws::LParam(ControlIn(dialog, kIdCancel)));
    return true;
}

}  // namespace headless
