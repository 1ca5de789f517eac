/*
 * Runs a modeless dialog that lists one register of the journal and edits the chosen entry in
 * fields below it. The base class owns the window, the messages and the order of loading, showing
 * and saving; the objects and methods windows supply the columns, cells, fields and the journal
 * calls. Both work through row_, the index of the entry being edited, or -1 for a new one. A save
 * goes to the journal first, then the list is loaded again and the entry found by its id, as its
 * row may have moved.
 */
#include "app/lab_register_window.h"

#include <cstdio>

#include "app/journal_lab.h"
#include "app/lab_templates.h"
#include "protocol/window_texts.h"

namespace {

namespace lt = lab_templates;

// The edits take this many characters; three bytes of UTF-8 at most each.
constexpr int kFieldLimit = 200;
constexpr int kNumberLimit = 10;

// `format` must take exactly one string; a longer result is cut to the buffer.
std::string Formatted(const char* format, const std::string& value) {
    char text[512];
    std::snprintf(text, sizeof text, format, value.c_str());
    return text;
}

// No value gives an empty field, so an unset figure is not shown as zero.
std::string TenthsField(const std::optional<std::int32_t>& tenths) {
    return tenths ? TemperatureText(*tenths) : std::string();
}

std::string PercentField(const std::optional<std::int32_t>& percent) {
    return percent ? std::to_string(*percent) : std::string();
}

// Either limit may be missing: the comma is put in only when both are set, and with neither the
// cell stays empty.
std::string ValidityText(const lab::ValidityRule& rule) {
    char text[96] = "";
    std::string line;
    if (rule.maxCoefficientPercent) {
        std::snprintf(text, sizeof text, texts::kValidityCoefficientFormat, int(*rule.maxCoefficientPercent));
        line = text;
    }
    if (rule.maxRangePercent) {
        std::snprintf(text, sizeof text, texts::kValidityRangeFormat, int(*rule.maxRangePercent));
        line.append(line.empty() ? "" : ", ").append(text);
    }
    return line;
}

}  // namespace

// ---- The window both registers share ---------------------------------------------

CRegisterWindow::CRegisterWindow(ws::WindowSystem& windows, ws::Instance instance, ws::Window owner, int templateId)
    : windows_(windows), instance_(instance), owner_(owner), templateId_(templateId) {}

// The dialog holds `this` as its context, so it must not outlive the object.
CRegisterWindow::~CRegisterWindow() { Close(); }

// While the window is open a second call only brings it forward: the journal and the callback of
// the first call stay in use.
bool CRegisterWindow::Show(Journal& journal, std::function<void()> changed) {
    if (IsOpen()) {
        windows_.BringToFront(window_);
        return true;
    }
    // Set before the dialog is created: InitDialog may arrive before CreateModelessDialog returns,
    // and OnInit already loads from journal_.
    journal_ = &journal;
    changed_ = std::move(changed);
    window_ = windows_.CreateModelessDialog(instance_, templateId_, owner_, &Procedure, this);
    return IsOpen();
}

void CRegisterWindow::Close() {
    if (!IsOpen()) return;
    const ws::Window window = window_;
    // Cleared before the window is destroyed: messages sent during destruction then fail the
    // handle test in Procedure and reach no virtual method, which matters when the destructor is
    // the caller. A nested Close returns at once too.
    window_ = ws::Window::None;
    windows_.DestroyWindow(window);
    journal_ = nullptr;
}

ws::Window CRegisterWindow::Item(int id) const { return windows_.GetDialogItem(window_, id); }

// Room for 200 characters of three bytes and the closing zero: 601 bytes.
std::string CRegisterWindow::FieldText(int id) const {
    char text[3 * kFieldLimit + 1];
    windows_.GetWindowTextUtf8(Item(id), text, sizeof text);
    return text;
}

void CRegisterWindow::SetFieldText(int id, const std::string& textUtf8) {
    windows_.SetWindowTextUtf8(Item(id), textUtf8.c_str());
}

void CRegisterWindow::Say(const std::string& text) { SetFieldText(lt::ids::Status, text); }

ws::MessageResult CRegisterWindow::Procedure(void* context, ws::Window window, unsigned message, ws::WParam wParam,
                                             ws::LParam lParam) {
    auto* self = static_cast<CRegisterWindow*>(context);
    if (self == nullptr) return ws::False;
    // The handle is taken from InitDialog itself, as Show may not have stored it yet; without this
    // OnInit would look for its controls in no window.
    if (self->window_ == ws::Window::None && message == ws::msg::InitDialog) self->window_ = window;
    if (window != self->window_) return ws::False;
    return self->HandleMessage(message, wParam, lParam);
}

ws::MessageResult CRegisterWindow::HandleMessage(unsigned message, ws::WParam wParam, ws::LParam lParam) {
    switch (message) {
    case ws::msg::InitDialog:
        OnInit();
        return ws::True;
    case ws::msg::Command: {
        const int id = int(wParam & 0xFFFF);
        // The low 16 bits carry the control's id and the next 16 the notification; only clicks are
        // handled, so an edit's change notices pass through.
        if (unsigned((wParam >> 16) & 0xFFFF) != ws::ButtonClicked) return ws::False;
        if (id == lt::ids::Close) Close();
        else if (id == lt::ids::Save) OnSave();
        else if (id == lt::ids::New) {
            // With -1, the next OnSave starts from a blank entry instead of changing the one last
            // selected.
            row_ = -1;
            windows_.ListSetSelection(Item(lt::ids::List), -1);
            ShowFields(-1);
            // The three buttons above belong to both registers; any other click goes to the
            // derived window.
            Say("");
        } else OnCommand(id);
        return ws::True;
    }
    case ws::msg::Close:
        Close();
        return ws::True;
    case ws::msg::ListSelectionChange:
        if (int(wParam) != lt::ids::List) return ws::False;
        // A row outside the list, such as -1 when the selection is cleared, leaves row_ and the
        // fields as they are, so what is being edited is not lost.
        if (int(lParam) >= 0 && int(lParam) < Count()) {
            row_ = int(lParam);
            ShowFields(row_);
        }
        return ws::True;
    case ws::msg::ListCellText: {
        auto* request = reinterpret_cast<ws::ListCellRequest*>(lParam);
        if (int(wParam) != lt::ids::List || request == nullptr || request->buffer == nullptr || request->size <= 0)
            return ws::False;
        // Cell indexes its vector unchecked, so the row is tested here; the list may ask for a row
        // that is no longer there.
        const std::string text = request->row >= 0 && request->row < Count() ? Cell(request->row, request->column) : "";
        std::size_t n = std::min(text.size(), std::size_t(request->size - 1));
        // Cut only between UTF-8 characters: while the first byte left out is a continuation byte,
        // the cut moves back. Three two-byte letters in a buffer of 4 start with n = 3, step back
        // to 2 and leave one whole letter.
        if (n < text.size())
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        text.copy(request->buffer, n);
        request->buffer[n] = '\0';
        return ws::True;
    }
    default:
        return ws::False;
    }
}

// The widths in Columns() are proportions, scaled to the list's width less the scroll bar. The
// objects' widths add up to 635; in 800 pixels the first becomes 150 * 800 / 635 = 188.
void CRegisterWindow::OnInit() {
    const ws::Window list = Item(lt::ids::List);
    const std::vector<Column> columns = Columns();
    int total = 0;
    for (const Column& c : columns) total += c.width;
    const ws::Rect client = windows_.GetClientRect(list);
    const int available = client.right - client.left - windows_.VerticalScrollBarWidth();
    std::vector<ws::ListColumn> shown;
    int used = 0;
    for (const Column& c : columns) {
        const int width = available > 0 && total > 0 ? c.width * available / total : c.width;
        used += width;
        shown.push_back({c.titleUtf8, width, false});
    }
    // Division rounds each width down; the pixels left over go to the first column. In the 800
    // pixel example the columns take 796, so the name gets 4 more.
    if (!shown.empty() && available > used) shown.front().width += available - used;
    windows_.ListSetColumns(list, shown.data(), int(shown.size()));
    for (int id : {lt::ids::Name, lt::ids::Kind, lt::ids::Place, lt::ids::Serial})
        windows_.EditSetLimit(Item(id), kFieldLimit);
    for (int id : {lt::ids::VoltageClass, lt::ids::NormMean, lt::ids::NormCoefficient, lt::ids::ValidityCoefficient,
                   lt::ids::ValidityRange})
        windows_.EditSetLimit(Item(id), kNumberLimit);
    // Nothing is selected at first, so the window opens ready for a new entry.
    Reload(std::nullopt);
    ShowFields(-1);
    windows_.SetFocus(Item(lt::ids::Name));
}

// Loads the register again and selects the entry with id `select`, or none. The rows may have
// changed order or number, so the old row_ cannot be kept.
void CRegisterWindow::Reload(std::optional<std::int64_t> select) {
    const JournalStatus status = journal_ != nullptr ? Load(*journal_) : JournalStatus::CannotOpen;
    // A failure is told in the status field, and the list is still set to whatever Count() gives
    // afterwards.
    if (status != JournalStatus::Ok) Say(std::string(JournalStatusText(status)));
    const ws::Window list = Item(lt::ids::List);
    windows_.ListSetItemCount(list, Count());
    row_ = select ? RowOfId(*select) : -1;
    if (row_ >= 0) windows_.ListSetSelection(list, row_);
    windows_.ListRedraw(list);
}

// SaveFields checks the fields and writes the entry; without an id back, its error is shown and
// the fields keep what the user typed, ready to be corrected.
void CRegisterWindow::OnSave() {
    if (journal_ == nullptr) return;
    std::string error;
    const std::optional<std::int64_t> saved = SaveFields(*journal_, row_, error);
    if (!saved) {
        Say(error);
        return;
    }
    Reload(saved);
    if (row_ >= 0) ShowFields(row_);  // as stored: the name trimmed
    // The name is read back from the field after ShowFields, so the message gives it as stored.
    Say(Formatted(texts::kSavedFormat, FieldText(lt::ids::Name)));
    // Called only after a successful save; the callback may be empty.
    if (changed_) changed_();
}

// ---- Objects -----------------------------------------------------------------------

CObjectsWindow::CObjectsWindow(ws::WindowSystem& windows, ws::Instance instance, ws::Window owner)
    : CRegisterWindow(windows, instance, owner, lt::kObjectsTemplateId) {}

// The order here must match the column numbers in Cell, which picks the text by position.
std::vector<CRegisterWindow::Column> CObjectsWindow::Columns() const {
    return {{texts::kNameColumn, 150}, {texts::kKindColumn, 100},        {texts::kPlaceColumn, 110},
            {texts::kSerialColumn, 70}, {texts::kVoltageClassColumn, 60}, {texts::kNormColumn, 90},
            {texts::kRetiredColumn, 55}};
}

JournalStatus CObjectsWindow::Load(Journal& journal) { return journal.LoadObjects(objects_); }

// `row` must be within objects_; HandleMessage tests it against Count() first.
std::string CObjectsWindow::Cell(int row, int column) const {
    const lab::LabObject& o = objects_[std::size_t(row)];
    switch (column) {
    case 0: return o.name;
    case 1: return o.kind;
    case 2: return o.place;
    case 3: return o.serial;
    case 4: return TenthsField(o.voltageClassTenthsKv);
    case 5: return NormText(o.norm);
    case 6: return o.retired ? texts::kRetiredMark : "";
    default: return {};
    }
}

// A row outside the list shows a default object, which is how New clears the fields.
void CObjectsWindow::ShowFields(int row) {
    const lab::LabObject o = row >= 0 && row < Count() ? objects_[std::size_t(row)] : lab::LabObject{};
    SetFieldText(lab_templates::ids::Name, o.name);
    SetFieldText(lab_templates::ids::Kind, o.kind);
    SetFieldText(lab_templates::ids::Place, o.place);
    SetFieldText(lab_templates::ids::Serial, o.serial);
    SetFieldText(lab_templates::ids::VoltageClass, TenthsField(o.voltageClassTenthsKv));
    // The norm is one optional value spread over two fields: without it both are blank.
    SetFieldText(lab_templates::ids::NormMean, o.norm ? HundredthsText(o.norm->minMeanHundredths) : "");
    SetFieldText(lab_templates::ids::NormCoefficient, o.norm ? PercentField(o.norm->maxCoefficientPercent) : "");
    windows_.SetCheck(Item(lab_templates::ids::Retired), o.retired);
}

std::optional<std::int64_t> CObjectsWindow::SaveFields(Journal& journal, int row, std::string& error) {
    namespace ids = lab_templates::ids;
    // Works on a copy that starts from the loaded entry, so its id and whatever has no field here
    // are kept. objects_ itself changes only when Reload reads the journal again.
    lab::LabObject o = row >= 0 && row < Count() ? objects_[std::size_t(row)] : lab::LabObject{};
    const ParsedTenths voltageClass = ParseVoltageClass(FieldText(ids::VoltageClass));
    if (!voltageClass.valid) {
        error = VoltageClassInvalidText();
        return std::nullopt;
    }
    // The two fields are judged together as one norm. Both parses come before the journal is
    // touched, so a bad field saves nothing.
    const ParsedLabNorm norm = ParseLabNorm(FieldText(ids::NormMean), FieldText(ids::NormCoefficient));
    if (!norm.valid) {
        error = NormInvalidText();
        return std::nullopt;
    }
    o.name = FieldText(ids::Name);
    o.kind = FieldText(ids::Kind);
    o.place = FieldText(ids::Place);
    o.serial = FieldText(ids::Serial);
    o.voltageClassTenthsKv = voltageClass.tenths;
    o.norm = norm.norm;
    o.retired = windows_.IsChecked(Item(ids::Retired));
    const JournalStatus status = journal.SaveObject(o, windows_.GetUnixTime());
    if (status != JournalStatus::Ok) {
        error = JournalStatusText(status);
        return std::nullopt;
    }
    // Reload looks for this id to select the saved row again.
    return o.id;
}

// -1 when the id is not in the list; Reload then selects nothing.
int CObjectsWindow::RowOfId(std::int64_t id) const {
    for (std::size_t i = 0; i < objects_.size(); ++i)
        if (objects_[i].id == id) return int(i);
    return -1;
}

// ---- Methods -----------------------------------------------------------------------

CMethodsWindow::CMethodsWindow(ws::WindowSystem& windows, ws::Instance instance, ws::Window owner,
                               std::function<TestParameters()> panelParameters)
    : CRegisterWindow(windows, instance, owner, lt::kMethodsTemplateId), panelParameters_(std::move(panelParameters)) {}

// As with the objects, Cell relies on this order.
std::vector<CRegisterWindow::Column> CMethodsWindow::Columns() const {
    return {{texts::kNameColumn, 140},
            {texts::kParametersColumn, 220},
            {texts::kNormColumn, 80},
            {texts::kValidityColumn, 120},
            {texts::kRetiredColumn, 55}};
}

JournalStatus CMethodsWindow::Load(Journal& journal) { return journal.LoadMethods(methods_); }

std::string CMethodsWindow::Cell(int row, int column) const {
    const lab::LabMethod& m = methods_[std::size_t(row)];
    switch (column) {
    case 0: return m.name;
    case 1: return ParametersText(m.parameters);
    case 2: return NormText(m.norm);
    case 3: return ValidityText(m.validity);
    case 4: return m.retired ? texts::kRetiredMark : "";
    default: return {};
    }
}

// The field only displays the parameters: the values themselves stay in parameters_ and are not
// read back from the text.
void CMethodsWindow::ShowParameters() {
    SetFieldText(lab_templates::ids::Parameters, parameters_ ? ParametersText(*parameters_) : "");
}

void CMethodsWindow::ShowFields(int row) {
    namespace ids = lab_templates::ids;
    const bool known = row >= 0 && row < Count();
    const lab::LabMethod m = known ? methods_[std::size_t(row)] : lab::LabMethod{};
    // A new method starts without parameters, not with default ones, so SaveFields can refuse it
    // until they have been taken from the panel.
    parameters_ = known ? std::optional<TestParameters>(m.parameters) : std::nullopt;
    SetFieldText(ids::Name, m.name);
    ShowParameters();
    SetFieldText(ids::NormMean, m.norm ? HundredthsText(m.norm->minMeanHundredths) : "");
    SetFieldText(ids::NormCoefficient, m.norm ? PercentField(m.norm->maxCoefficientPercent) : "");
    SetFieldText(ids::ValidityCoefficient, PercentField(m.validity.maxCoefficientPercent));
    SetFieldText(ids::ValidityRange, PercentField(m.validity.maxRangePercent));
    windows_.SetCheck(Item(ids::Retired), m.retired);
}

// Takes the panel's parameters as they are at the click; later changes there do not follow. The
// journal gets them only on Save, and selecting another row or New before that drops them.
void CMethodsWindow::OnCommand(int id) {
    if (id != lab_templates::ids::TakePanel || !panelParameters_) return;
    parameters_ = panelParameters_();
    ShowParameters();
}

std::optional<std::int64_t> CMethodsWindow::SaveFields(Journal& journal, int row, std::string& error) {
    namespace ids = lab_templates::ids;
    lab::LabMethod m = row >= 0 && row < Count() ? methods_[std::size_t(row)] : lab::LabMethod{};
    // Checked first: until there are parameters, the norm and validity fields are not even looked
    // at.
    if (!parameters_) {
        error = texts::kNoParameters;
        return std::nullopt;
    }
    const ParsedLabNorm norm = ParseLabNorm(FieldText(ids::NormMean), FieldText(ids::NormCoefficient));
    if (!norm.valid) {
        error = NormInvalidText();
        return std::nullopt;
    }
    const ParsedPercent coefficient = ParsePercent(FieldText(ids::ValidityCoefficient));
    const ParsedPercent range = ParsePercent(FieldText(ids::ValidityRange));
    // One message covers both limits, so it does not say which field was refused.
    if (!coefficient.valid || !range.valid) {
        error = ValidityInvalidText();
        return std::nullopt;
    }
    m.name = FieldText(ids::Name);
    // From the loaded method, or from the panel if they were taken since the row was shown.
    m.parameters = *parameters_;
    m.norm = norm.norm;
    m.validity = {coefficient.percent, range.percent};
    m.retired = windows_.IsChecked(Item(ids::Retired));
    const JournalStatus status = journal.SaveMethod(m, windows_.GetUnixTime());
    if (status != JournalStatus::Ok) {
        error = JournalStatusText(status);
        return std::nullopt;
    }
    // Passed back through OnSave to find the method's row after loading.
    return m.id;
}

int CMethodsWindow::RowOfId(std::int64_t id) const {
    for (std::size_t i = 0; i < methods_.size(); ++i)
        if (methods_[i].id == id) return int(i);
    return -1;
}
