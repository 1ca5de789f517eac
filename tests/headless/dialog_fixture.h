// A small dialog procedure that records every message, and a fixture that
// starts the dialog on a fresh headless window system.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/headless/headless_window_system.h"

namespace headless_test {

struct Message {
    unsigned message;
    ws::WParam wParam;
    ws::LParam lParam;
};

inline unsigned Low(ws::WParam w) { return unsigned(w & 0xFFFF); }
inline unsigned High(ws::WParam w) { return unsigned((w >> 16) & 0xFFFF); }

struct Recorder {
    std::vector<Message> messages;
    // Optional reply; the recorder answers FALSE without one.
    std::function<ws::MessageResult(const Message&)> reply;

    std::vector<Message> Of(unsigned message) const {
        std::vector<Message> result;
        for (const Message& m : messages)
            if (m.message == message) result.push_back(m);
        return result;
    }
};

// The dialog procedure has no context argument, so it reaches the recorder of
// the running test through this pointer.
inline Recorder*& CurrentRecorder() {
    static Recorder* recorder = nullptr;
    return recorder;
}

inline ws::MessageResult RecordingProcedure(ws::Window, unsigned message, ws::WParam wParam,
                                            ws::LParam lParam) {
    Recorder* recorder = CurrentRecorder();
    if (recorder == nullptr) return ws::False;
    const Message m{message, wParam, lParam};
    recorder->messages.push_back(m);
    return recorder->reply ? recorder->reply(m) : ws::False;
}

class DialogTest : public ::testing::Test {
protected:
    explicit DialogTest(headless::Options options = {}) : windows(std::move(options)) {}

    void SetUp() override {
        CurrentRecorder() = &recorder;
        ASSERT_EQ(windows.StartDialog(headless::HeadlessWindowSystem::Instance(), 100,
                                      ws::Window::None, RecordingProcedure),
                  0);
        recorder.messages.clear();
    }
    void TearDown() override { CurrentRecorder() = nullptr; }

    ws::Window Item(int id) { return windows.GetDialogItem(windows.Dialog(), id); }

    headless::HeadlessWindowSystem windows;
    Recorder recorder;
};

}  // namespace headless_test
