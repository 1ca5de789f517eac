// The window-system seam over Win32.  A thin pass-through with one mend: the
// program keeps its texts in Windows-1251, and the 8-bit (A) functions would
// show them as "????" wherever the system's ANSI code page is not 1251, so
// every text is converted to and from UTF-16 here and only the wide (W)
// functions are called.
#pragma once

#include "app/window_system.h"

// Not final: the benchmark build derives from it to count allocations per poll
// tick (bench/wine).
class Win32WindowSystem : public ws::WindowSystem {
public:
    // The procedure is a bare function pointer without a context argument, so it must reach its
    // state some other way; CreateModelessDialog hands one through.
    std::intptr_t RunModalDialog(ws::Instance instance, int templateId, ws::Window owner,
                                 ws::DialogProcedure procedure) override;
    // Does not return here, so destructors of objects still on the stack, such as those in
    // WinMain, do not run; finish any needed clean-up first.
    void EndProcess(unsigned exitCode) override;
    ws::Window GetDialogItem(ws::Window dialog, int id) override;
    void SetBigIcon(ws::Window window, ws::Icon icon) override;
    ws::Icon LoadIconResource(ws::Instance instance, int id) override;
    void InitCommonControls() override;

    void SetWindowText(ws::Window window, const char* text) override;
    // The size counts Windows-1251 bytes, one per character: a buffer of 16 holds 15 characters
    // and the zero.
    int GetWindowText(ws::Window window, char* buffer, int size) override;
    int LoadStringResource(ws::Instance instance, unsigned id, char* buffer, int size) override;

    void SetCheck(ws::Window button, bool checked) override;
    bool IsChecked(ws::Window button) override;

    // UDM_SETRANGE and UDM_GETPOS carry signed 16-bit values, so keep limits within -32767 to
    // 32767; 40000 would read as -25536.
    void UpDownSetRange(ws::Window upDown, int minimum, int maximum) override;
    void UpDownSetPos(ws::Window upDown, int position) override;
    int UpDownGetPos(ws::Window upDown) override;

    int ComboAddString(ws::Window combo, const char* text) override;
    // Matches by prefix, so a search for "COM1" stops at "COM10" if that entry comes first.
    int ComboFindString(ws::Window combo, const char* text) override;
    void ComboSetCurSel(ws::Window combo, int index) override;

    void ProgressSetRange(ws::Window progress, int minimum, int maximum) override;
    void ProgressSetPos(ws::Window progress, int position) override;

    ws::Window CreateStatusWindow(unsigned style, const char* text, ws::Window parent,
                                  int id) override;
    // Edges are positions from the window's left side, not widths, and -1 reaches to the right
    // border: {100, 250, -1} gives parts 100 and 150 pixels wide, then the rest.
    bool StatusSetParts(ws::Window status, int count, const int* rightEdges) override;
    // Raised part 2 is passed as 2 | StatusPopOut, that is 0x0202.
    std::intptr_t StatusSetText(ws::Window status, unsigned partAndStyle,
                                const char* text) override;

    // Windows merges overdue WM_TIMER ticks into one, so measure elapsed time with GetTickCountMs
    // rather than by counting ticks.
    bool SetTimer(ws::Window window, ws::TimerId id, unsigned periodMs) override;
    bool KillTimer(ws::Window window, ws::TimerId id) override;

    int GetProfileString(const char* section, const char* key, const char* defaultValue,
                         char* buffer, int size, const char* file) override;
    ws::LocalTime GetLocalTime() override;
    std::int64_t GetUnixTime() override;
    std::uint64_t GetTickCountMs() override;

    // May run beside the user-interface thread, so it must not touch unsynchronised members. Local
    // time is unixSeconds plus the result, 10800 for a zone three hours ahead.
    std::int32_t UtcOffsetAt(std::int64_t unixSeconds) override;
    ws::Rect GetClientRect(ws::Window window) override;
    int VerticalScrollBarWidth() override;
    ws::Dc GetDc(ws::Window window) override;
    void ReleaseDc(ws::Window window, ws::Dc dc) override;
    ws::Dc CreateCompatibleDc(ws::Dc dc) override;
    void DeleteDc(ws::Dc dc) override;
    // Pass the window's DC: a fresh memory DC holds a monochrome bitmap, and a bitmap made
    // compatible with it would be monochrome too.
    ws::GdiObject CreateCompatibleBitmap(ws::Dc dc, int width, int height) override;
    ws::GdiObject LoadBitmapResource(ws::Instance instance, int id) override;
    bool GetBitmapInfo(ws::GdiObject bitmap, ws::BitmapInfo& info) override;
    ws::GdiObject CreateSolidBrush(ws::Colour colour) override;
    ws::GdiObject GetNullPen() override;
    // Keep the returned object and select it back before deleting the new one, since GDI objects
    // must not be deleted while selected into a DC.
    ws::GdiObject SelectObject(ws::Dc dc, ws::GdiObject object) override;
    bool DeleteObject(ws::GdiObject object) override;
    void SetRop2(ws::Dc dc, int mode) override;
    // With the null pen GDI draws one pixel less each way: (0, 0, 10, 5) fills 9 by 4 pixels.
    bool DrawRectangle(ws::Dc dc, int left, int top, int right, int bottom) override;
    bool BitBlt(ws::Dc destination, int x, int y, int width, int height, ws::Dc source,
                int sourceX, int sourceY, ws::RasterOp op) override;
    bool GetTextExtent(ws::Dc dc, const char* text, int length, ws::Size& size) override;
    // Needed for each WM_PAINT, because it validates the update region; without it the message
    // keeps coming. The same session must go to EndPaint.
    ws::Dc BeginPaint(ws::Window window, ws::PaintSession& session) override;
    void EndPaint(ws::Window window, ws::PaintSession& session) override;
    bool DrawIcon(ws::Dc dc, int x, int y, ws::Icon icon) override;
    ws::GdiObject CreatePen(ws::Colour colour) override;
    bool DrawLine(ws::Dc dc, int x0, int y0, int x1, int y1) override;
    bool DrawTextUtf8(ws::Dc dc, int x, int y, ws::TextAlign align, const char* textUtf8,
                      ws::Colour colour) override;
    ws::Size TextExtentUtf8(ws::Dc dc, const char* textUtf8) override;
    void InvalidateWindow(ws::Window window) override;

    // The second windows (app/win32/win32_modeless.cpp).
    bool AppendSystemMenuSeparator(ws::Window window) override;
    bool AppendSystemMenuItem(ws::Window window, unsigned commandId, const char* textUtf8) override;
    // WM_INITDIALOG arrives before this returns, so the procedure must use its window argument,
    // not a handle stored from the result. The context must outlive the window.
    ws::Window CreateModelessDialog(ws::Instance instance, int templateId, ws::Window owner,
                                    ws::ContextDialogProcedure procedure, void* context) override;
    void DestroyWindow(ws::Window window) override;
    void BringToFront(ws::Window window) override;
    void SetFocus(ws::Window window) override;
    void EnableWindow(ws::Window window, bool enabled) override;
    void SetWindowTextUtf8(ws::Window window, const char* textUtf8) override;
    int GetWindowTextUtf8(ws::Window window, char* buffer, int size) override;
    int ComboAddStringUtf8(ws::Window combo, const char* textUtf8) override;
    void ComboResetContent(ws::Window combo) override;
    int ComboGetCurSel(ws::Window combo) override;
    // One UTF-16 unit takes at most three UTF-8 bytes, so a limit of 40 needs a 121-byte buffer in
    // GetWindowTextUtf8.
    void EditSetLimit(ws::Window edit, int characters) override;
    bool ListSetColumns(ws::Window list, const ws::ListColumn* columns, int count) override;
    void ListSetItemCount(ws::Window list, int count) override;
    void ListRedraw(ws::Window list) override;
    int ListGetSelection(ws::Window list) override;
    // The selection notification can re-enter the caller's own handler, so have the rows and their
    // data consistent beforehand.
    void ListSetSelection(ws::Window list, int row) override;

    // The ways out of the program (app/win32/win32_results.cpp).
    bool SetClipboardTextUtf8(ws::Window owner, const char* textUtf8) override;
    bool ChooseSaveFile(ws::Window owner, const ws::SaveFileRequest& request, char* pathBuffer, int size,
                        int& typeIndex) override;
    bool OpenWithUserProgram(ws::Window owner, const char* pathUtf8) override;
    // The box dispatches messages while it waits, so timer ticks can still reach the program's
    // procedures before this returns.
    void ShowErrorMessage(ws::Window owner, const char* textUtf8, const char* captionUtf8) override;
    bool AskRetry(ws::Window owner, const char* textUtf8, const char* captionUtf8) override;
    void ShowInformationMessage(ws::Window owner, const char* textUtf8, const char* captionUtf8) override;
};
