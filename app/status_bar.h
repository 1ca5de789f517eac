// CStatusBar: the five-part status window along the bottom of the main window:
// connection state, the apparatus's name and the clock.  The edges and the
// clock text are display/status_text.h's.
#pragma once

#include <cstdint>

#include "app/dialog.h"
#include "display/status_text.h"

class CStatusBar : public CDialog {
public:
    // Loads string `stringId` as the first text and creates the status window
    // as a child of `parentWindow`.
    CStatusBar(ws::WindowSystem& windowSystem, ws::Instance instance, unsigned stringId,
               ws::Window parentWindow);
    ~CStatusBar() override;

    // Lays out the five parts, writes the initial texts and starts the
    // parent's window timer `timerId`.  Does nothing without a status window.
    void InitParts(ws::TimerId timerId, unsigned periodMs);

    std::intptr_t SetText(const char* text, unsigned part, unsigned style);

    // Writes the local time into part 4.
    void ShowTime();
};

inline constexpr int kStatusPartCount = status::kPartCount;
