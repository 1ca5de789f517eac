#include "app/program.h"

#include "app/main_dialog.h"

int RunProgram(ws::WindowSystem& windowSystem, hidp::HidPlatform& hidPlatform,
               ws::Instance instance) {
    CHIDtoZELTDlg dialog(windowSystem, hidPlatform, instance);
    activeDialog = &dialog;
    const auto result = dialog.RunModal();
    // Reached only when the dialog could not be shown, or on a platform whose
    // process end returns (the headless one).
    activeDialog = nullptr;
    return static_cast<int>(result);
}
