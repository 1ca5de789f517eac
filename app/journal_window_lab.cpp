// The journal window's lab part: the operator of the run, the selected
// test's object, method and oil temperature (assigned together), the chosen
// method put on the main window's panel, the chosen object's trend chart,
// and the windows of the objects and methods.
#include <algorithm>
#include <cstdio>

#include "app/journal_lab.h"
#include "app/journal_template.h"
#include "app/journal_window.h"
#include "app/trend_chart.h"
#include "archive/statistics.h"
#include "journal/journal_rows.h"
#include "protocol/window_texts.h"

namespace {

namespace jt = journal_template;

std::string Formatted(const char* format, const std::string& value) {
    char text[512];
    std::snprintf(text, sizeof text, format, value.c_str());
    return text;
}

}  // namespace

void CJournalWindow::InitLab() {
    const ws::Window combo = Item(jt::ids::Operator);
    windows_.ComboResetContent(combo);
    operators_.clear();
    if (journal_ != nullptr && journal_->IsOpen()) journal_->LoadOperators(operators_);
    for (const std::string& name : operators_) windows_.ComboAddStringUtf8(combo, name.c_str());
    windows_.SetWindowTextUtf8(combo, Results().operatorUtf8.c_str());
    windows_.EditSetLimit(Item(jt::ids::Temperature), kTemperatureLimit);
    const bool panel = static_cast<bool>(access_.applyParameters);
    windows_.EnableWindow(Item(jt::ids::ApplyMethod), panel);
    LoadRegisters();
    labShownRow_.reset();
    ShowLabOf(nullptr);
}

void CJournalWindow::LoadRegisters() {
    // The worker's count before the lists: a row it counts is in them.
    registersTakenIn_.reset();
    if (access_.labStatus) registersTakenIn_ = access_.labStatus().registersTakenIn;
    objects_.clear();
    methods_.clear();
    if (journal_ == nullptr || !journal_->IsOpen()) return;
    JournalStatus status = journal_->LoadObjects(objects_);
    if (status == JournalStatus::Ok) status = journal_->LoadMethods(methods_);
    if (status != JournalStatus::Ok) ShowStatus(status);
}

// The choices: none, then every object and method in use by name, with the
// test's own even when retired, so that assigning it again keeps it.
void CJournalWindow::FillChoices(const JournalEntry* entry) {
    const auto fill = [&](int id, const auto& items, const std::string& own, std::vector<std::int64_t>& choices) {
        const ws::Window combo = Item(id);
        windows_.ComboResetContent(combo);
        choices.assign(1, 0);
        windows_.ComboAddStringUtf8(combo, texts::kNoChoice);
        int selected = 0;
        for (const auto& item : items) {
            const bool isOwn = !own.empty() && item.name == own;
            if (item.retired && !isOwn) continue;
            if (isOwn) selected = int(choices.size());
            choices.push_back(item.id);
            windows_.ComboAddStringUtf8(combo, item.name.c_str());
        }
        windows_.ComboSetCurSel(combo, selected);
    };
    fill(jt::ids::ObjectChoice, objects_, entry != nullptr ? entry->lab.object : std::string(), objectChoices_);
    fill(jt::ids::MethodChoice, methods_, entry != nullptr ? entry->lab.method : std::string(), methodChoices_);
}

void CJournalWindow::ShowLabOf(const JournalEntry* entry) {
    const std::int64_t row = entry != nullptr ? entry->rowId : 0;
    if (labShownRow_ == row) return;
    labShownRow_ = row;
    FillChoices(entry);
    const auto& temperature = entry != nullptr ? entry->lab.temperatureTenths : std::nullopt;
    windows_.SetWindowTextUtf8(Item(jt::ids::Temperature), temperature ? TemperatureText(*temperature).c_str() : "");
    ShowTrend();
}

std::int64_t CJournalWindow::ChosenObjectId() const {
    const int index = windows_.ComboGetCurSel(Item(jt::ids::ObjectChoice));
    return index >= 0 && index < int(objectChoices_.size()) ? objectChoices_[std::size_t(index)] : 0;
}

const lab::LabMethod* CJournalWindow::ChosenMethod() const {
    const int index = windows_.ComboGetCurSel(Item(jt::ids::MethodChoice));
    const std::int64_t id = index >= 0 && index < int(methodChoices_.size()) ? methodChoices_[std::size_t(index)] : 0;
    for (const lab::LabMethod& m : methods_)
        if (id != 0 && m.id == id) return &m;
    return nullptr;
}

// The operator of the tests journaled from now on: the program's journal
// records them; the name is kept with the norm and the folder for the next run.
void CJournalWindow::OnOperatorChanged(unsigned code) {
    const ws::Window combo = Item(jt::ids::Operator);
    std::string name;
    const int index = windows_.ComboGetCurSel(combo);
    // At a choice from the list the edit still shows the text before it.
    if (code == ws::ComboSelChange && index >= 0 && index < int(operators_.size())) {
        name = operators_[std::size_t(index)];
    } else {
        char text[3 * kOperatorLimit + 1];
        windows_.GetWindowTextUtf8(combo, text, sizeof text);
        name = text;
    }
    Results().operatorUtf8 = name;
    if (access_.programJournal != nullptr) access_.programJournal->SetOperator(name);
}

void CJournalWindow::OnAssign() {
    if (!selected_ || journal_ == nullptr) return;
    char typed[3 * kTemperatureLimit + 1];
    windows_.GetWindowTextUtf8(Item(jt::ids::Temperature), typed, sizeof typed);
    const ParsedTemperature temperature = ParseTemperature(typed);
    if (!temperature.valid) {
        ShowNotice(TemperatureInvalidText(typed));
        return;
    }
    TestAssignment assignment;
    assignment.objectId = ChosenObjectId();
    const lab::LabMethod* method = ChosenMethod();
    assignment.methodId = method != nullptr ? method->id : 0;
    // The run's operator; with none chosen, the test keeps the one it has.
    assignment.operatorName =
        !Results().operatorUtf8.empty() ? Results().operatorUtf8 : selectedEntry_.lab.operatorName;
    assignment.temperatureTenths = temperature.tenths;
    notice_.clear();
    const JournalStatus status = journal_->Assign(*selected_, assignment, windows_.GetUnixTime());
    if (status == JournalStatus::Ok) {
        Edited();
        view_.Restart();  // the row may now match the search differently or sort elsewhere
        ReadOn();
        // The choices as assigned, read back with the test (when its row is found yet).
        if (const int row = view_.RowOf(*selected_); row >= 0)
            if (const JournalEntry* entry = view_.EntryAt(row)) {
                selectedEntry_.lab = entry->lab;
                labShownRow_.reset();
                ShowLabOf(entry);
            }
    }
    ShowStatus(status);
}

// The chosen method's parameters on the main window's panel, as the user's
// clicks would put them; they go out and are confirmed as those would.
void CJournalWindow::OnApplyMethod() {
    const lab::LabMethod* method = ChosenMethod();
    if (method == nullptr) return ShowNotice(texts::kNoMethodChosen);
    if (!access_.applyParameters || !access_.applyParameters(method->parameters))
        return ShowNotice(texts::kMethodNotApplied);
    ShowNotice(Formatted(texts::kMethodAppliedFormat, method->name));
}

// The chosen object's tests, oldest first, each with its verdict; the norm's
// line is the object's, else the one typed for the protocol.
void CJournalWindow::ShowTrend() {
    trend_.clear();
    trendNorm_.reset();
    const std::int64_t objectId = ChosenObjectId();
    std::vector<JournalEntry> tests;
    const lab::LabObject* object = nullptr;
    for (const lab::LabObject& o : objects_)
        if (objectId != 0 && o.id == objectId) object = &o;
    if (object != nullptr && labWide_) {
        AskLabTrend(object->name);  // every station's, drawn when the reader has them
    } else if (object != nullptr && journal_ != nullptr &&
               journal_->LoadTestsOf(objectId, tests) == JournalStatus::Ok) {
        for (const JournalEntry& test : tests) {
            const TestStatistics s = FiguresOf(test.record).statistics;
            if (s.computed) trend_.push_back({test.firstSeen, s.mean, VerdictOf(test, TypedNorm())});
        }
    }
    if (object != nullptr)
        if (const auto norm = lab::ApplicableNorm(object->norm, std::nullopt, TypedNorm()))
            trendNorm_ = norm->minMeanHundredths;
    ShowTrendScale(object != nullptr);
}

void CJournalWindow::ShowTrendScale(bool object) {
    std::string scale;
    if (object && labWide_ && labReader_ && labReader_->Busy(labsync::LabReader::Slot::Trend)) {
        scale = texts::kLabWideLoading;
    } else if (object) {
        // The scale does not depend on the chart's size.
        const lab::TrendLayout layout = lab::LayOutTrend(trend_, trendNorm_, lab::PlotArea{});
        char text[128];
        std::snprintf(text, sizeof text, texts::kTrendScaleFormat, int(trend_.size()), int(layout.scale.low / 100),
                      int(layout.scale.low % 100), int(layout.scale.high / 100), int(layout.scale.high % 100));
        scale = text;
    }
    windows_.SetWindowTextUtf8(Item(jt::ids::TrendScale), scale.c_str());
    windows_.InvalidateWindow(Item(jt::ids::TrendChart));
}

void CJournalWindow::DrawTrend(const ws::DrawControlRequest& request) {
    trend_chart::Draw(windows_, request.dc, request.rect, trend_, trendNorm_);
}

void CJournalWindow::OpenObjects() {
    if (journal_ == nullptr) return;
    if (!objectsWindow_) objectsWindow_ = std::make_unique<CObjectsWindow>(windows_, instance_, window_);
    objectsWindow_->Show(*journal_, [this] { OnRegistersChanged(); });
}

void CJournalWindow::OpenMethods() {
    if (journal_ == nullptr) return;
    if (!methodsWindow_)
        methodsWindow_ = std::make_unique<CMethodsWindow>(windows_, instance_, window_, access_.panelParameters);
    methodsWindow_->Show(*journal_, [this] { OnRegistersChanged(); });
}

// A register changed: the choices, the names in the list and the trend anew.
void CJournalWindow::OnRegistersChanged() {
    if (access_.registersEdited) access_.registersEdited();
    LoadRegisters();
    labShownRow_.reset();
    ShowLabOf(selected_ ? &selectedEntry_ : nullptr);
    view_.Restart();
    ReadOn();
}

void CJournalWindow::ShowNotice(std::string text) {
    notice_ = std::move(text);
    ShowState();
}
