// The headless window system's ways out of the program: what the program
// puts on the clipboard, saves through Save As, opens or reports stays here
// for tests and the JSON dump to read.
#include "app/headless/headless_window_system.h"

#include <algorithm>

namespace headless {

namespace {

// Constructing a std::string from a null pointer is undefined, so null is recorded as empty text.
std::string Copied(const char* utf8) { return utf8 != nullptr ? std::string(utf8) : std::string(); }

}  // namespace

bool HeadlessWindowSystem::SetClipboardTextUtf8(ws::Window, const char* textUtf8) {
    // A null text leaves the earlier clipboard content in place; an empty one replaces it.
    if (textUtf8 == nullptr) return false;
    outside.clipboard = textUtf8;
    return true;
}

bool HeadlessWindowSystem::ChooseSaveFile(ws::Window, const ws::SaveFileRequest& request, char* pathBuffer,
                                          int size, int& typeIndex) {
    if (pathBuffer == nullptr || size <= 0) return false;
    // Emptied first so that a refusal below leaves an empty path, while typeIndex is written only
    // on success. The request is recorded before the answer is examined, so refused dialogs are
    // seen too.
    pathBuffer[0] = '\0';
    SaveDialogSeen seen{Copied(request.titleUtf8), Copied(request.folderUtf8), Copied(request.fileNameUtf8), {}};
    for (int i = 0; i < request.typeCount && request.types != nullptr; ++i)
        seen.typeNames.push_back(Copied(request.types[i].nameUtf8));
    outside.lastSaveDialog = std::move(seen);
    std::optional<SaveAnswer> answer = std::move(outside.saveAnswer);
    // An answer serves one dialog, even if it is then refused. The reset is needed because moving
    // from an optional leaves it engaged.
    outside.saveAnswer.reset();
    // The terminator needs a byte, so a buffer of 260 takes a path of at most 259. With no types
    // listed, index 0 is still accepted.
    if (!answer || answer->path.size() >= std::size_t(size) || answer->typeIndex < 0 ||
        answer->typeIndex >= std::max(request.typeCount, 1))
        return false;
    answer->path.copy(pathBuffer, answer->path.size());
    // std::string::copy writes no terminator.
    pathBuffer[answer->path.size()] = '\0';
    typeIndex = answer->typeIndex;
    return true;
}

bool HeadlessWindowSystem::OpenWithUserProgram(ws::Window, const char* pathUtf8) {
    if (pathUtf8 == nullptr || *pathUtf8 == '\0' || outside.noUserProgram) return false;
    outside.opened.emplace_back(pathUtf8);
    return true;
}

void HeadlessWindowSystem::ShowErrorMessage(ws::Window, const char* textUtf8, const char*) {
    outside.messages.push_back(Copied(textUtf8));
}

bool HeadlessWindowSystem::AskRetry(ws::Window, const char* textUtf8, const char*) {
    outside.messages.push_back(Copied(textUtf8));
    // Answers are used up in order, one a call; once they run out the reply is no.
    if (outside.retryAnswers.empty()) return false;
    const bool retry = outside.retryAnswers.front();
    outside.retryAnswers.erase(outside.retryAnswers.begin());
    return retry;
}

void HeadlessWindowSystem::ShowInformationMessage(ws::Window, const char* textUtf8, const char*) {
    outside.information.push_back(Copied(textUtf8));
}

bool HeadlessWindowSystem::PressCopyKey(ws::Window dialog, int controlId) {
    ws::Window handle = ws::Window::None;
    if (DriveableIn(dialog, controlId, WindowKind::ListView, handle) == nullptr) return false;
    // Focus moves before the message goes out, so the dialog's handler already finds the list
    // focused.
    focusWindow = handle;
    SendTo(dialog, ws::msg::ListCopyKey, ws::WParam(controlId), 0);
    return true;
}

}  // namespace headless
