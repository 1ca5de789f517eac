// CDialog, the small base class of the program's two window objects, the
// dialog procedure that ties the one dialog window to its object, and the
// program-wide shared text buffer.
#pragma once

#include <cstdint>

#include "app/window_system.h"
#include "display/digit_display.h"

class CDialog {
public:
    CDialog(ws::WindowSystem& windowSystem, ws::Instance instance, int templateId,
            ws::Window parentWindow);
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs the dialog modally; returns when the modal loop ends.
    virtual std::intptr_t RunModal();
    // Handles one window message; the result is the dialog procedure's.
    virtual ws::MessageResult HandleMessage(unsigned message, ws::WParam wParam,
                                            ws::LParam lParam);
    // The WM_INITDIALOG hook.
    virtual ws::MessageResult OnInit();

    // The digit display (app/display_dialog.cpp).
    void InitDigitDisplay(const char* settingsFile, int bitmapId);
    void DrawDigits(const digits::Places& places, ws::Window target);
    // Deletes the panel's memory DCs, before the objects selected into them.
    void ReleaseDigitDisplay();

    ws::WindowSystem& Windows() { return windowSystem; }

    int templateId;
    ws::Instance instance;
    ws::Window window = ws::Window::None;
    ws::Window parentWindow;
    ws::Icon bigIcon = ws::Icon::None;
    ws::Window displayWindow = ws::Window::None;
    ws::GdiObject offscreenBitmap = ws::GdiObject::None;
    ws::GdiObject glyphBitmap = ws::GdiObject::None;
    ws::BitmapInfo offscreenInfo;
    // Kept for the life of the display: the off-screen picture (with the
    // brush and the null pen) and the glyph strip.
    ws::Dc pictureDc = ws::Dc::None;
    ws::Dc glyphDc = ws::Dc::None;
    ws::BitmapInfo glyphInfo;
    ws::GdiObject backgroundBrush = ws::GdiObject::None;
    ws::GdiObject nullPen = ws::GdiObject::None;
    ws::Colour backgroundColour = 0;
    std::int32_t displayWidth = 0;
    std::int32_t displayHeight = 0;

protected:
    ws::WindowSystem& windowSystem;
};

// The one dialog object DialogProc serves; set before the dialog runs.
extern CDialog* activeDialog;

// Records the window handle in activeDialog and forwards the message to its
// HandleMessage.
ws::MessageResult DialogProc(ws::Window window, unsigned message, ws::WParam wParam,
                             ws::LParam lParam);

// The shared text buffer through which every formatted window text, every
// text read back from a control and every loaded string passes.  Windows keep
// their own copies, so it is reused at once.
inline constexpr int kSharedTextSize = 128;
extern char sharedText[kSharedTextSize];
