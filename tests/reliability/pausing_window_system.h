// A window system that forwards every call to another one and leaves the
// allocations made inside it out of the heap count: what the window system
// allocates is the platform's business (on Windows, GDI and USER do that
// work outside the program's heap), what the program allocates is not.
#pragma once

#include "tests/support/window_system_front.h"
#include "tests/reliability/alloc_counter.h"

namespace harness {

// Stands between the program and a real or simulated window system: each method opens a pause in
// the heap count, hands its arguments unchanged to the target and passes the result back. The
// pause is a local object, so it ends when the method returns, and code the caller runs between
// two calls is counted again. The only state held here is the target pointer, which is neither
// owned nor checked for null, so it must be set first and outlive the last call. Derived classes
// can add bookkeeping and then call these versions by qualified name. A new forwarding call needs
// the same two steps to stay out of the count.
class PausingWindowSystem : public WindowSystemFront {
public:
    // Set before the first call.
    ws::WindowSystem* target = nullptr;

    // The procedure is handed on as it is, not wrapped in anything that resumes the count.
    // Whatever the target has it do before this call returns therefore runs with the pause object
    // still alive, so a count meant to cover the program's own handlers should not be taken
    // through a modal dialog.
    std::intptr_t RunModalDialog(Instance instance, int templateId, Window owner,
                                 DialogProcedure procedure) override {
        // The object needs its name: an unnamed temporary would be destroyed at the semicolon, and
        // the target would then run with the count already on again.
        alloccount::Paused p;
        // The return value is built before the locals are destroyed, so even a result made by the
        // target falls inside the pause.
        return target->RunModalDialog(instance, templateId, owner, procedure);
    }
    // The count resumes here if the target returns, as a simulated one may. If it really ends the
    // process, the pause object's destructor does not run.
    void EndProcess(unsigned exitCode) override {
        alloccount::Paused p;
        target->EndProcess(exitCode);
    }
    Window GetDialogItem(Window dialog, int id) override {
        alloccount::Paused p;
        return target->GetDialogItem(dialog, id);
    }
    void SetBigIcon(Window window, Icon icon) override {
        alloccount::Paused p;
        target->SetBigIcon(window, icon);
    }
    // CountingWindowSystem in the redraw test counts a load and then calls this version; its test
    // expects the number to stay the same after connecting, through redraws and a reset.
    Icon LoadIconResource(Instance instance, int id) override {
        alloccount::Paused p;
        return target->LoadIconResource(instance, id);
    }
    void InitCommonControls() override {
        alloccount::Paused p;
        target->InitCommonControls();
    }
    // The caller makes the text before the pause begins. A string allocated to build this argument
    // is therefore counted against the program, while what the target allocates to store it is
    // not.
    void SetWindowText(Window window, const char* text) override {
        alloccount::Paused p;
        target->SetWindowText(window, text);
    }
    // The target writes straight into the caller's buffer, with the caller's size as its bound.
    // Copying the buffer into a string afterwards happens outside the pause and is counted.
    int GetWindowText(Window window, char* buffer, int size) override {
        alloccount::Paused p;
        return target->GetWindowText(window, buffer, size);
    }
    int LoadStringResource(Instance instance, unsigned id, char* buffer, int size) override {
        alloccount::Paused p;
        return target->LoadStringResource(instance, id, buffer, size);
    }
    // Repeated values are forwarded too; leaving out unchanged writes is the caller's job. The
    // redraw test relies on this when a refused click has changed the button itself and the
    // program writes the old state back.
    void SetCheck(Window button, bool checked) override {
        alloccount::Paused p;
        target->SetCheck(button, checked);
    }
    bool IsChecked(Window button) override {
        alloccount::Paused p;
        return target->IsChecked(button);
    }
    void UpDownSetRange(Window upDown, int minimum, int maximum) override {
        alloccount::Paused p;
        target->UpDownSetRange(upDown, minimum, maximum);
    }
    void UpDownSetPos(Window upDown, int position) override {
        alloccount::Paused p;
        target->UpDownSetPos(upDown, position);
    }
    int UpDownGetPos(Window upDown) override {
        alloccount::Paused p;
        return target->UpDownGetPos(upDown);
    }
    int ComboAddString(Window combo, const char* text) override {
        alloccount::Paused p;
        return target->ComboAddString(combo, text);
    }
    int ComboFindString(Window combo, const char* text) override {
        alloccount::Paused p;
        return target->ComboFindString(combo, text);
    }
    void ComboSetCurSel(Window combo, int index) override {
        alloccount::Paused p;
        target->ComboSetCurSel(combo, index);
    }
    void ProgressSetRange(Window progress, int minimum, int maximum) override {
        alloccount::Paused p;
        target->ProgressSetRange(progress, minimum, maximum);
    }
    void ProgressSetPos(Window progress, int position) override {
        alloccount::Paused p;
        target->ProgressSetPos(progress, position);
    }
    Window CreateStatusWindow(unsigned style, const char* text, Window parent, int id) override {
        alloccount::Paused p;
        return target->CreateStatusWindow(style, text, parent, id);
    }
    // The array is passed by pointer without a copy, so it must hold the given count of edges for
    // the length of the call.
    bool StatusSetParts(Window status, int count, const int* rightEdges) override {
        alloccount::Paused p;
        return target->StatusSetParts(status, count, rightEdges);
    }
    std::intptr_t StatusSetText(Window status, unsigned partAndStyle, const char* text) override {
        alloccount::Paused p;
        return target->StatusSetText(status, partAndStyle, text);
    }
    // The pause covers setting up the timer, not the ticks that come after this returns. Those run
    // in the program with the count on, which is what lets the poll tests measure them.
    bool SetTimer(Window window, TimerId id, unsigned periodMs) override {
        alloccount::Paused p;
        return target->SetTimer(window, id, periodMs);
    }
    bool KillTimer(Window window, TimerId id) override {
        alloccount::Paused p;
        return target->KillTimer(window, id);
    }
    int GetProfileString(const char* section, const char* key, const char* defaultValue,
                         char* buffer, int size, const char* file) override {
        alloccount::Paused p;
        return target->GetProfileString(section, key, defaultValue, buffer, size, file);
    }
    LocalTime GetLocalTime() override {
        alloccount::Paused p;
        return target->GetLocalTime();
    }
    std::int64_t GetUnixTime() override {
        alloccount::Paused p;
        return target->GetUnixTime();
    }
    std::int32_t UtcOffsetAt(std::int64_t unixSeconds) override {
        alloccount::Paused p;
        return target->UtcOffsetAt(unixSeconds);
    }
    std::uint64_t GetTickCountMs() override {
        alloccount::Paused p;
        return target->GetTickCountMs();
    }
    Rect GetClientRect(Window window) override {
        alloccount::Paused p;
        return target->GetClientRect(window);
    }
    int VerticalScrollBarWidth() override {
        alloccount::Paused p;
        return target->VerticalScrollBarWidth();
    }
    // CountingWindowSystem counts these requests per window as a measure of drawing on the screen.
    // Memory DCs come from CreateCompatibleDc instead and do not raise that number.
    Dc GetDc(Window window) override {
        alloccount::Paused p;
        return target->GetDc(window);
    }
    void ReleaseDc(Window window, Dc dc) override {
        alloccount::Paused p;
        target->ReleaseDc(window, dc);
    }
    Dc CreateCompatibleDc(Dc dc) override {
        alloccount::Paused p;
        return target->CreateCompatibleDc(dc);
    }
    void DeleteDc(Dc dc) override {
        alloccount::Paused p;
        target->DeleteDc(dc);
    }
    GdiObject CreateCompatibleBitmap(Dc dc, int width, int height) override {
        alloccount::Paused p;
        return target->CreateCompatibleBitmap(dc, width, height);
    }
    GdiObject LoadBitmapResource(Instance instance, int id) override {
        alloccount::Paused p;
        return target->LoadBitmapResource(instance, id);
    }
    // The structure is the caller's own, filled through the reference; on a false result this
    // layer neither clears nor changes it.
    bool GetBitmapInfo(GdiObject bitmap, BitmapInfo& info) override {
        alloccount::Paused p;
        return target->GetBitmapInfo(bitmap, info);
    }
    GdiObject CreateSolidBrush(Colour colour) override {
        alloccount::Paused p;
        return target->CreateSolidBrush(colour);
    }
    GdiObject GetNullPen() override {
        alloccount::Paused p;
        return target->GetNullPen();
    }
    // In GDI the result is the object that was selected before. It has to reach the caller, which
    // needs it to restore the DC before deleting its own object.
    GdiObject SelectObject(Dc dc, GdiObject object) override {
        alloccount::Paused p;
        return target->SelectObject(dc, object);
    }
    bool DeleteObject(GdiObject object) override {
        alloccount::Paused p;
        return target->DeleteObject(object);
    }
    void SetRop2(Dc dc, int mode) override {
        alloccount::Paused p;
        target->SetRop2(dc, mode);
    }
    bool DrawRectangle(Dc dc, int left, int top, int right, int bottom) override {
        alloccount::Paused p;
        return target->DrawRectangle(dc, left, top, right, bottom);
    }
    bool BitBlt(Dc destination, int x, int y, int width, int height, Dc source, int sourceX,
                int sourceY, RasterOp op) override {
        alloccount::Paused p;
        return target->BitBlt(destination, x, y, width, height, source, sourceX, sourceY, op);
    }
    bool GetTextExtent(Dc dc, const char* text, int length, Size& size) override {
        alloccount::Paused p;
        return target->GetTextExtent(dc, text, length, size);
    }
    // Begin and end must be given the same session object, as the target gets it by reference both
    // times. The pause ends between the two calls, so what the program allocates while painting is
    // counted, apart from its calls through this class.
    Dc BeginPaint(Window window, PaintSession& session) override {
        alloccount::Paused p;
        return target->BeginPaint(window, session);
    }
    void EndPaint(Window window, PaintSession& session) override {
        alloccount::Paused p;
        target->EndPaint(window, session);
    }
    bool DrawIcon(Dc dc, int x, int y, Icon icon) override {
        alloccount::Paused p;
        return target->DrawIcon(dc, x, y, icon);
    }
    int ComboAddStringUtf8(Window combo, const char* textUtf8) override {
        alloccount::Paused p;
        return target->ComboAddStringUtf8(combo, textUtf8);
    }
    void ComboResetContent(Window combo) override {
        alloccount::Paused p;
        target->ComboResetContent(combo);
    }
    int ComboGetCurSel(Window combo) override {
        alloccount::Paused p;
        return target->ComboGetCurSel(combo);
    }
    GdiObject CreatePen(Colour colour) override {
        alloccount::Paused p;
        return target->CreatePen(colour);
    }
    bool DrawLine(Dc dc, int x0, int y0, int x1, int y1) override {
        alloccount::Paused p;
        return target->DrawLine(dc, x0, y0, x1, y1);
    }
    bool DrawTextUtf8(Dc dc, int x, int y, ws::TextAlign align, const char* text, Colour colour) override {
        alloccount::Paused p;
        return target->DrawTextUtf8(dc, x, y, align, text, colour);
    }
    Size TextExtentUtf8(Dc dc, const char* text) override {
        alloccount::Paused p;
        return target->TextExtentUtf8(dc, text);
    }
    // On Windows this marks the window for a later paint message, so the painting itself is not
    // covered by this pause.
    void InvalidateWindow(Window window) override {
        alloccount::Paused p;
        target->InvalidateWindow(window);
    }
    bool AppendSystemMenuSeparator(Window window) override {
        alloccount::Paused p;
        return target->AppendSystemMenuSeparator(window);
    }
    bool AppendSystemMenuItem(Window window, unsigned commandId, const char* textUtf8) override {
        alloccount::Paused p;
        return target->AppendSystemMenuItem(window, commandId, textUtf8);
    }
    // Messages the target delivers while creating the dialog are handled inside the pause, those
    // delivered after the return outside it. The context pointer is passed on untouched and must
    // stay valid as long as the procedure can be called with it.
    Window CreateModelessDialog(Instance instance, int templateId, Window owner,
                                ws::ContextDialogProcedure procedure, void* context) override {
        alloccount::Paused p;
        return target->CreateModelessDialog(instance, templateId, owner, procedure, context);
    }
    // On Windows the window's procedure is called with the destroy messages before this returns,
    // so the program's clean-up there falls inside the pause.
    void DestroyWindow(Window window) override {
        alloccount::Paused p;
        target->DestroyWindow(window);
    }
    void BringToFront(Window window) override {
        alloccount::Paused p;
        target->BringToFront(window);
    }
    void SetFocus(Window window) override {
        alloccount::Paused p;
        target->SetFocus(window);
    }
    void EnableWindow(Window window, bool enabled) override {
        alloccount::Paused p;
        target->EnableWindow(window, enabled);
    }
    void SetWindowTextUtf8(Window window, const char* textUtf8) override {
        alloccount::Paused p;
        target->SetWindowTextUtf8(window, textUtf8);
    }
    int GetWindowTextUtf8(Window window, char* buffer, int size) override {
        alloccount::Paused p;
        return target->GetWindowTextUtf8(window, buffer, size);
    }
    void EditSetLimit(Window edit, int characters) override {
        alloccount::Paused p;
        target->EditSetLimit(edit, characters);
    }
    bool ListSetColumns(Window list, const ws::ListColumn* columns, int count) override {
        alloccount::Paused p;
        return target->ListSetColumns(list, columns, count);
    }
    void ListSetItemCount(Window list, int count) override {
        alloccount::Paused p;
        target->ListSetItemCount(list, count);
    }
    void ListRedraw(Window list) override {
        alloccount::Paused p;
        target->ListRedraw(list);
    }
    int ListGetSelection(Window list) override {
        alloccount::Paused p;
        return target->ListGetSelection(list);
    }
    void ListSetSelection(Window list, int row) override {
        alloccount::Paused p;
        target->ListSetSelection(list, row);
    }
    bool SetClipboardTextUtf8(Window owner, const char* textUtf8) override {
        alloccount::Paused p;
        return target->SetClipboardTextUtf8(owner, textUtf8);
    }
    // Both the path and the type index come back through the caller's storage; nothing here checks
    // them or resets them when the result is false.
    bool ChooseSaveFile(Window owner, const ws::SaveFileRequest& request, char* pathBuffer, int size,
                        int& typeIndex) override {
        alloccount::Paused p;
        return target->ChooseSaveFile(owner, request, pathBuffer, size, typeIndex);
    }
    bool OpenWithUserProgram(Window owner, const char* pathUtf8) override {
        alloccount::Paused p;
        return target->OpenWithUserProgram(owner, pathUtf8);
    }
    // A Windows message box runs its own message loop, so program handlers called while it is open
    // are inside the pause as well.
    void ShowErrorMessage(Window owner, const char* textUtf8, const char* captionUtf8) override {
        alloccount::Paused p;
        target->ShowErrorMessage(owner, textUtf8, captionUtf8);
    }
    bool AskRetry(Window owner, const char* textUtf8, const char* captionUtf8) override {
        alloccount::Paused p;
        return target->AskRetry(owner, textUtf8, captionUtf8);
    }
    void ShowInformationMessage(Window owner, const char* textUtf8, const char* captionUtf8) override {
        alloccount::Paused p;
        target->ShowInformationMessage(owner, textUtf8, captionUtf8);
    }
};

}  // namespace harness
