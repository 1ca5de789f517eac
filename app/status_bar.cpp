/*
 * Creates the status window and fills its five parts: the state in part 0, the apparatus label and
 * name in 1 and 2, the time label and clock in 3 and 4. InitParts must follow the constructor: it
 * sets the edges from measured sample texts and starts the parent's timer, on whose ticks the
 * parent calls ShowTime.
 */
#include "app/status_bar.h"

#include "app/control_map.h"

#include "protocol/cp1251.h"
#include "protocol/window_texts.h"

namespace {

constexpr auto kClockSample = CP1251(texts::kClockSample);
constexpr auto kTimeLabel = CP1251(texts::kTimeLabel);
constexpr auto kNameSample = CP1251(texts::kNameSample);
constexpr auto kApparatusLabel = CP1251(texts::kApparatusLabel);
constexpr auto kInitialText = CP1251(texts::kStatusInitial);
constexpr unsigned kStatusStyle = ws::StyleChild | ws::StyleVisible | ws::StyleBorder;

}  // namespace

CStatusBar::CStatusBar(ws::WindowSystem& windowSystem, ws::Instance instance, unsigned stringId,
                       ws::Window parentWindow)
    : CDialog(windowSystem, instance, int(stringId), parentWindow) {
    windowSystem.LoadStringResource(instance, stringId, sharedText, kSharedTextSize);
    // May yield no window, which InitParts checks for.
    window = windowSystem.CreateStatusWindow(kStatusStyle, sharedText, parentWindow, ids::StatusWindow);
}

// The status window goes with its parent.
CStatusBar::~CStatusBar() = default;

void CStatusBar::InitParts(ws::TimerId timerId, unsigned periodMs) {
    auto& w = windowSystem;
    if (window == ws::Window::None) return;

    const ws::Dc dc = w.GetDc(window);
    const int right = w.GetClientRect(window).right;
    auto measure = [&](std::string_view sample) {
        // A failed measurement is passed on as such with width 0, leaving the choice to PartEdges.
        ws::Size size;
        const bool measured = w.GetTextExtent(dc, sample.data(), int(sample.size()), size);
        return status::TextWidth{measured, measured ? size.cx : 0};
    };
    // Ordered from right to left, part 4 down to part 1; part 0 has no sample.
    const std::array<status::TextWidth, 4> samples = {
        measure(kClockSample.view()), measure(kTimeLabel.view()), measure(kNameSample.view()),
        measure(kApparatusLabel.view())};
    std::array<int, kStatusPartCount> edges = status::PartEdges(right, samples);
    w.ReleaseDc(window, dc);

    // The parts must exist before texts go into parts 1 and 3.
    w.StatusSetParts(window, kStatusPartCount, edges.data());
    SetText(kInitialText.c_str(), 0, 0);
    SetText(kApparatusLabel.c_str(), 1, ws::StatusPopOut);
    SetText(kTimeLabel.c_str(), 3, ws::StatusPopOut);
    w.SetTimer(parentWindow, timerId, periodMs);
}

std::intptr_t CStatusBar::SetText(const char* text, unsigned part, unsigned style) {
    // The part number sits in the low byte and the style in the bits above: part 3 with a style of
    // 0x0200 gives 0x0203.
    return windowSystem.StatusSetText(window, (part | style) & 0xFFFF, text);
}

void CStatusBar::ShowTime() {
    const ws::LocalTime now = windowSystem.GetLocalTime();
    status::ClockText(now.hour, now.minute, now.second, sharedText, kSharedTextSize);
    SetText(sharedText, 4, 0);
}
