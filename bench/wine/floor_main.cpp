// zelt-floor: the least a Win32 program with a window and a poll timer costs
// under Wine, the floor beside which the program's CPU use is read.  One small
// visible window, a timer of the program's poll period whose ticks do nothing,
// the message loop.
//
// With --live, the least a program costs that shows a rising test in the main
// window's controls: every tick gives the visible current edit and the hidden
// voltage edit (the styles of the main window's, in its font) a new text, as
// a rising voltage and a noisy leakage current change both on every report,
// and copies an off-screen picture of the digit panel's size to a child
// window, as the panel is drawn.  Nothing else: no device, no decoding.
//
//   zelt-floor [--live] [SECONDS]      ends after SECONDS (default: when closed)
#include <windows.h>

#include <cwchar>

#include "protocol/poll_timing.h"

namespace {

constexpr UINT_PTR kTimer = 1;
constexpr UINT kPeriodMs = kPollPeriodMs;
constexpr UINT_PTR kEndTimer = 2;

// The main window's live controls at 96 dpi with its 8-point font: the
// current edit 50 x 14 dialog units, the digit panel about 160 x 46 pixels.
constexpr DWORD kCurrentEditStyle = 0x50800801;  // visible, border, read-only, centred
constexpr DWORD kVoltageEditStyle = 0x40800801;  // the same, hidden
constexpr int kEditWidth = 75, kEditHeight = 23;
constexpr int kPanelWidth = 160, kPanelHeight = 46;

struct Live {
    HWND current = nullptr, voltage = nullptr, panel = nullptr;
    HDC picture = nullptr;
    HBITMAP bitmap = nullptr;
    HFONT font = nullptr;
    unsigned tick = 0;
};

void CreateLive(Live& live, HWND window, HINSTANCE instance) {
    live.font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            DEFAULT_PITCH, L"MS Shell Dlg");
    auto edit = [&](DWORD style, int y) {
        HWND control = CreateWindowExW(style == kVoltageEditStyle ? WS_EX_DLGMODALFRAME : 0,
                                       L"EDIT", L"", style, 10, y, kEditWidth, kEditHeight, window,
                                       nullptr, instance, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(live.font), FALSE);
        return control;
    };
    live.current = edit(kCurrentEditStyle, 10);
    live.voltage = edit(kVoltageEditStyle, 40);
    live.panel = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 100, 10, kPanelWidth,
                                 kPanelHeight, window, nullptr, instance, nullptr);
    HDC dc = GetDC(live.panel);
    live.picture = CreateCompatibleDC(dc);
    live.bitmap = CreateCompatibleBitmap(dc, kPanelWidth, kPanelHeight);
    SelectObject(live.picture, live.bitmap);
    ReleaseDC(live.panel, dc);
}

// One report's worth of changes: 0.05 kV more, a current that follows it
// with a wobble, one part of the picture changed and the picture copied.
void ShowLive(Live& live) {
    const unsigned tick = ++live.tick;
    const unsigned voltage = 5 * tick % 10000;                   // 0.01 kV
    const unsigned current = 2 + voltage * 6 / 100 + tick % 3;   // µA
    wchar_t text[32];
    std::swprintf(text, 32, L"%3u,%02u \x043A\x0412", voltage / 100, voltage % 100);
    SetWindowTextW(live.voltage, text);
    std::swprintf(text, 32, L"%2u,%03u \x043C\x0410", current / 1000, current % 1000);
    SetWindowTextW(live.current, text);
    RECT place{int(tick % 5) * 27 + 14, 5, int(tick % 5) * 27 + 38, 40};
    FillRect(live.picture, &place, reinterpret_cast<HBRUSH>(GetStockObject(tick % 2 ? WHITE_BRUSH : BLACK_BRUSH)));
    HDC dc = GetDC(live.panel);
    BitBlt(dc, 0, 0, kPanelWidth, kPanelHeight, live.picture, 0, 0, SRCCOPY);
    ReleaseDC(live.panel, dc);
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam == kEndTimer) DestroyWindow(window);
        else if (auto* live = reinterpret_cast<Live*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            ShowLive(*live);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    int argc = 0;
    double seconds = 0;
    bool liveMode = false;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int k = 1; k < argc; ++k) {
            if (std::wcscmp(argv[k], L"--live") == 0) liveMode = true;
            else seconds = std::wcstod(argv[k], nullptr);
        }
        LocalFree(argv);
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"zelt-floor";
    if (RegisterClassW(&windowClass) == 0) return 1;
    HWND window = CreateWindowExW(0, L"zelt-floor", L"zelt-floor", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 320, 200, nullptr, nullptr,
                                  instance, nullptr);
    if (window == nullptr) return 1;
    Live live;
    if (liveMode) {
        CreateLive(live, window, instance);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&live));
    }
    SetTimer(window, kTimer, kPeriodMs, nullptr);
    if (seconds > 0) SetTimer(window, kEndTimer, UINT(seconds * 1000), nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
