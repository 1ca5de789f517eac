/*
 * Creates a status window under the parent, splits it into five parts and writes their texts. The
 * constructor makes the window; InitParts then sizes the parts from measured sample texts, sets
 * the fixed labels and starts a timer on the parent. ShowTime puts the current time into the last
 * part, reusing the sharedText buffer that first held the resource text.
 */
#include "display/status_bar.h"

#include <cstdio>
#include <cstring>

#include "app/cp1251.h"

namespace {

constexpr auto kClockSample = CP1251("00:00:00");
constexpr auto kTimeLabel = CP1251("Время:");
constexpr auto kNameSample = CP1251("ЗЕЛТ-12К");
constexpr auto kApparatusLabel = CP1251("Аппарат:");
constexpr auto kInitialText = CP1251("Установка высоковольтная");
constexpr unsigned kStatusStyle = ws::StyleChild | ws::StyleVisible | ws::StyleBorder;
constexpr int kPartPadding = 8;

}  // namespace

CStatusBar::CStatusBar(ws::WindowSystem& windowSystem, ws::Instance instance, unsigned stringId,
                       ws::Window parentWindow)
    : CDialog(windowSystem, instance, int(stringId), parentWindow) {
    // Loaded first because the window takes this text at creation.
    windowSystem.LoadStringResource(instance, stringId, sharedText, kSharedTextSize);
    window = windowSystem.CreateStatusWindow(kStatusStyle, sharedText, parentWindow, 501);
}

// The status window goes with its parent.
CStatusBar::~CStatusBar() = default;

void CStatusBar::InitParts(ws::TimerId timerId, unsigned periodMs) {
    auto& w = windowSystem;
    // Without a window the timer is not started either.
    if (window == ws::Window::None) return;

    const ws::Dc dc = w.GetDc(window);
    const int right = w.GetClientRect(window).right;
    // Each edge lies left of the next by the width of a sample text plus 8;
    // a width that cannot be measured makes its edge 0.
    auto edgeLeftOf = [&](int edge, std::string_view sample) {
        ws::Size size;
        if (!w.GetTextExtent(dc, sample.data(), int(sample.size()), size)) return 0;
        return edge - size.cx - kPartPadding;
    };
    // Part i ends at edges[i]: with right 600 and a clock text 50 wide, edges[3] is 542 and part 4
    // spans 542 to 600.
    int edges[kStatusPartCount];
    edges[3] = edgeLeftOf(right, kClockSample.view());
    edges[2] = edgeLeftOf(edges[3], kTimeLabel.view());
    edges[1] = edgeLeftOf(edges[2], kNameSample.view());
    edges[0] = edgeLeftOf(edges[1], kApparatusLabel.view());
    edges[4] = right;
    w.ReleaseDc(window, dc);

    w.StatusSetParts(window, kStatusPartCount, edges);
    SetText(kInitialText.c_str(), 0, 0);
    SetText(kApparatusLabel.c_str(), 1, ws::StatusPopOut);
    SetText(kTimeLabel.c_str(), 3, ws::StatusPopOut);
    w.SetTimer(parentWindow, timerId, periodMs);
}

std::intptr_t CStatusBar::SetText(const char* text, unsigned part, unsigned style) {
    // The part index sits in the low byte and the style in the bits above it, so one word carries
    // both.
    return windowSystem.StatusSetText(window, (part | style) & 0xFFFF, text);
}

void CStatusBar::ShowTime() {
    const ws::LocalTime now = windowSystem.GetLocalTime();
    std::snprintf(sharedText, kSharedTextSize, "%2d:%02d:%02d %s", now.hour, now.minute,
                  now.second, " ");
    SetText(sharedText, 4, 0);
}
