// zelt-headless: the whole program on the headless window system in real
// time, reaching the virtual apparatus of zelt-sim over the loopback link.
// It reads the commands of app/headless/command_interpreter.h on standard
// input, one a line, and answers each on standard output with one line.
//
// Exit code: the program's own (0) after `close`; 1 after a `wait` timed
// out.  At the end of standard input it keeps running until closed or
// killed.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/headless/command_interpreter.h"
#include "app/headless/headless_window_system.h"
#include "app/program.h"
#include "hid/link/link_hid_platform.h"

namespace {

// Lines read by the reader thread, handed to the loop's thread.  The reader
// may outlive the window system (it stays blocked on standard input), so it
// reaches the loop only through the wake function, which is cleared before
// the window system goes.
class LineInbox {
public:
    void Push(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
        if (wake) wake();
    }
    std::deque<std::string> Take() {
        std::lock_guard lock(mutex);
        std::deque<std::string> taken;
        taken.swap(lines);
        return taken;
    }
    void SetWake(std::function<void()> function) {
        std::lock_guard lock(mutex);
        wake = std::move(function);
    }

private:
    std::mutex mutex;
    std::deque<std::string> lines;
    std::function<void()> wake;
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"The ZELT-12K program on the headless window system, driven by line commands "
                 "on standard input (dump, click, updown, select-test, wait, close)."};
    std::string glyphs = ZELT_DEFAULT_GLYPHS;
    std::optional<std::uint16_t> port;
    app.add_option("--glyphs", glyphs, "BMP file of the digit glyph strip (bitmap 109)");
    app.add_option("--port", port, "loopback port of zelt-sim (default: ZELT_SIM_PORT, else the link's own)");
    CLI11_PARSE(app, argc, argv);

    headless::Options options;
    options.realTime = true;
    options.glyphBitmapPath = glyphs;
    headless::HeadlessWindowSystem windows(options);
    std::unique_ptr<LinkHidPlatform> link =
        port ? std::make_unique<LinkHidPlatform>(*port) : std::make_unique<LinkHidPlatform>();

    headless::CommandInterpreter interpreter(windows, [](const std::string& line) {
        std::cout << line << '\n' << std::flush;
    });

    auto inbox = std::make_shared<LineInbox>();
    inbox->SetWake([&windows] { windows.PostTask({}); });  // an empty task wakes the loop
    std::thread([inbox] {
        std::string line;
        while (headless::ReadCommandLine(std::cin, line)) inbox->Push(line);
    }).detach();

    windows.SetLoopHook([&] {
        for (std::string& line : inbox->Take()) interpreter.Feed(std::move(line));
        interpreter.Poll();
    });

    const int result = RunProgram(windows, *link, headless::HeadlessWindowSystem::Instance());
    inbox->SetWake({});

    if (interpreter.TimedOut()) return 1;
    if (!windows.Ended()) {
        std::cerr << "zelt-headless: the dialog could not be created\n";
        return result;
    }
    return int(windows.ExitCode());
}
