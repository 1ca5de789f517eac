// zelt-floor: the least a Win32 program with a window and a 20 ms timer costs
// under Wine, the floor beside which the program's CPU use is read.  One small
// visible window, a 20 ms timer whose ticks do nothing, the message loop.
//
//   zelt-floor [SECONDS]      ends after SECONDS (default: when closed)
#include <windows.h>

#include <cwchar>

namespace {

constexpr UINT_PTR kTimer = 1;
constexpr UINT kPeriodMs = 20;
constexpr UINT_PTR kEndTimer = 2;

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam == kEndTimer) DestroyWindow(window);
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
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        if (argc >= 2) seconds = std::wcstod(argv[1], nullptr);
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
    SetTimer(window, kTimer, kPeriodMs, nullptr);
    if (seconds > 0) SetTimer(window, kEndTimer, UINT(seconds * 1000), nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
