/*
 * Connects window messages to one C++ object: RunModal enters the modal loop, DialogProc passes
 * each message to activeDialog, and HandleMessage turns the initialisation message into OnInit.
 * Derived classes override these virtual methods.
 */
#include "app/dialog.h"

CDialog* activeDialog = nullptr;
char sharedText[kSharedTextSize];

CDialog::CDialog(ws::WindowSystem& windowSystem, ws::Instance instance, int templateId,
                 ws::Window parentWindow)
    : templateId(templateId),
      instance(instance),
      parentWindow(parentWindow),
      windowSystem(windowSystem) {}

CDialog::~CDialog() = default;

std::intptr_t CDialog::RunModal() {
    windowSystem.RunModalDialog(instance, templateId & 0xFFFF, parentWindow, DialogProc);
    return 0;
}

ws::MessageResult CDialog::HandleMessage(unsigned message, ws::WParam, ws::LParam) {
    if (message == ws::msg::InitDialog) return OnInit();
    return ws::False;
}

ws::MessageResult CDialog::OnInit() { return ws::True; }

ws::MessageResult DialogProc(ws::Window window, unsigned message, ws::WParam wParam,
                             ws::LParam lParam) {
    if (activeDialog == nullptr) return ws::False;
    // Stored before forwarding, so OnInit can already use the handle while RunModalDialog is still
    // running.
    activeDialog->window = window;
    return activeDialog->HandleMessage(message, wParam, lParam);
}
