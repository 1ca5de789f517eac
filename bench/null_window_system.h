// A window system that does nothing: every window exists, every text is
// dropped, every drawing call succeeds without drawing.  With it a benchmark
// sees the program's own work on a poll tick, apart from what a window
// system (GDI, or the headless raster) spends.
#pragma once

#include <algorithm>
#include <cstring>

#include "tests/support/window_system_front.h"

namespace bench {

class NullWindowSystem final : public harness::WindowSystemFront {
public:
    // What every window reads back: the test list's selected entry.
    const char* listText = "01000";

    std::intptr_t RunModalDialog(Instance /*instance*/, int /*templateId*/, Window /*owner*/,
                                 DialogProcedure /*procedure*/) override {
        return 0;
    }
    void EndProcess(unsigned /*exitCode*/) override {}
    Window GetDialogItem(Window /*dialog*/, int id) override {
        return Window(std::uintptr_t(id));
    }
    void SetBigIcon(Window /*window*/, Icon /*icon*/) override {}
    Icon LoadIconResource(Instance /*instance*/, int id) override {
        return Icon(std::uintptr_t(id));
    }
    void InitCommonControls() override {}
    void SetWindowText(Window /*window*/, const char* /*text*/) override {}
    int GetWindowText(Window /*window*/, char* buffer, int size) override {
        return CopyText(listText, buffer, size);
    }
    int LoadStringResource(Instance /*instance*/, unsigned /*id*/, char* buffer,
                           int size) override {
        return CopyText("", buffer, size);
    }
    void SetCheck(Window /*button*/, bool /*checked*/) override {}
    bool IsChecked(Window /*button*/) override {
        return true;
    }
    void UpDownSetRange(Window /*upDown*/, int /*minimum*/, int /*maximum*/) override {}
    void UpDownSetPos(Window /*upDown*/, int /*position*/) override {}
    int UpDownGetPos(Window /*upDown*/) override {
        return 0;
    }
    int ComboAddString(Window /*combo*/, const char* /*text*/) override {
        return 0;
    }
    int ComboFindString(Window /*combo*/, const char* /*text*/) override {
        return 0;
    }
    void ComboSetCurSel(Window /*combo*/, int /*index*/) override {}
    void ProgressSetRange(Window /*progress*/, int /*minimum*/, int /*maximum*/) override {}
    void ProgressSetPos(Window /*progress*/, int /*position*/) override {}
    Window CreateStatusWindow(unsigned /*style*/, const char* /*text*/, Window /*parent*/,
                              int id) override {
        return Window(std::uintptr_t(id));
    }
    bool StatusSetParts(Window /*status*/, int /*count*/, const int* /*rightEdges*/) override {
        return true;
    }
    std::intptr_t StatusSetText(Window /*status*/, unsigned /*partAndStyle*/,
                                const char* /*text*/) override {
        return 1;
    }
    bool SetTimer(Window /*window*/, TimerId /*id*/, unsigned /*periodMs*/) override {
        return true;
    }
    bool KillTimer(Window /*window*/, TimerId /*id*/) override {
        return true;
    }
    int GetProfileString(const char* /*section*/, const char* /*key*/, const char* defaultValue,
                         char* buffer, int size, const char* /*file*/) override {
        return CopyText(defaultValue, buffer, size);
    }
    LocalTime GetLocalTime() override {
        return {};
    }
    std::int64_t GetUnixTime() override {
        return 0;
    }
    std::int32_t UtcOffsetAt(std::int64_t /*unixSeconds*/) override {
        return 0;
    }
    std::uint64_t GetTickCountMs() override {
        return 0;
    }
    Rect GetClientRect(Window /*window*/) override {
        return {0, 0, 226, 62};
    }
    int VerticalScrollBarWidth() override {
        return 17;
    }
    Dc GetDc(Window /*window*/) override {
        return Dc(1);
    }
    void ReleaseDc(Window /*window*/, Dc /*dc*/) override {}
    Dc CreateCompatibleDc(Dc /*dc*/) override {
        return Dc(2);
    }
    void DeleteDc(Dc /*dc*/) override {}
    GdiObject CreateCompatibleBitmap(Dc /*dc*/, int /*width*/, int /*height*/) override {
        return GdiObject(3);
    }
    GdiObject LoadBitmapResource(Instance /*instance*/, int /*id*/) override {
        return GdiObject(4);
    }
    bool GetBitmapInfo(GdiObject /*bitmap*/, BitmapInfo& info) override {
        info = {471, 52, 1884, 1, 32};
        return true;
    }
    GdiObject CreateSolidBrush(Colour /*colour*/) override {
        return GdiObject(5);
    }
    GdiObject GetNullPen() override {
        return GdiObject(6);
    }
    GdiObject SelectObject(Dc /*dc*/, GdiObject /*object*/) override {
        return GdiObject(7);
    }
    bool DeleteObject(GdiObject /*object*/) override {
        return true;
    }
    void SetRop2(Dc /*dc*/, int /*mode*/) override {}
    bool DrawRectangle(Dc /*dc*/, int /*left*/, int /*top*/, int /*right*/,
                       int /*bottom*/) override {
        return true;
    }
    bool BitBlt(Dc /*destination*/, int /*x*/, int /*y*/, int /*width*/, int /*height*/,
                Dc /*source*/, int /*sourceX*/, int /*sourceY*/, RasterOp /*op*/) override {
        return true;
    }
    bool GetTextExtent(Dc /*dc*/, const char* /*text*/, int length, Size& size) override {
        size = {6 * length, 13};
        return true;
    }
    Dc BeginPaint(Window /*window*/, PaintSession& session) override {
        session.dc = Dc(1);
        return session.dc;
    }
    void EndPaint(Window /*window*/, PaintSession& /*session*/) override {}
    bool DrawIcon(Dc /*dc*/, int /*x*/, int /*y*/, Icon /*icon*/) override {
        return true;
    }
    int ComboAddStringUtf8(Window, const char*) override { return 0; }
    void ComboResetContent(Window) override {}
    int ComboGetCurSel(Window) override { return -1; }
    GdiObject CreatePen(Colour) override { return GdiObject(2); }
    bool DrawLine(Dc, int, int, int, int) override { return true; }
    bool DrawTextUtf8(Dc, int, int, ws::TextAlign, const char*, Colour) override { return true; }
    Size TextExtentUtf8(Dc, const char* text) override { return {6 * int(std::strlen(text)), 13}; }
    void InvalidateWindow(Window) override {}
    bool AppendSystemMenuSeparator(Window) override { return true; }
    bool AppendSystemMenuItem(Window, unsigned, const char*) override { return true; }
    Window CreateModelessDialog(Instance, int, Window, ws::ContextDialogProcedure, void*) override {
        return Window::None;
    }
    void DestroyWindow(Window) override {}
    void BringToFront(Window) override {}
    void SetFocus(Window) override {}
    void EnableWindow(Window, bool) override {}
    void SetWindowTextUtf8(Window, const char*) override {}
    int GetWindowTextUtf8(Window, char* buffer, int size) override { return CopyText("", buffer, size); }
    void EditSetLimit(Window, int) override {}
    bool ListSetColumns(Window, const ws::ListColumn*, int) override { return true; }
    void ListSetItemCount(Window, int) override {}
    void ListRedraw(Window) override {}
    int ListGetSelection(Window) override { return -1; }
    void ListSetSelection(Window, int) override {}
    bool SetClipboardTextUtf8(Window, const char*) override { return false; }
    bool ChooseSaveFile(Window, const ws::SaveFileRequest&, char*, int, int&) override { return false; }
    bool OpenWithUserProgram(Window, const char*) override { return false; }
    void ShowErrorMessage(Window, const char*, const char*) override {}
    bool AskRetry(Window, const char*, const char*) override { return false; }
    void ShowInformationMessage(Window, const char*, const char*) override {}

private:
    static int CopyText(const char* text, char* buffer, int size) {
        if (buffer == nullptr || size <= 0) return 0;
        const int length = std::min(int(std::strlen(text)), size - 1);
        std::memcpy(buffer, text, std::size_t(length));
        buffer[length] = '\0';
        return length;
    }
};

}  // namespace bench
