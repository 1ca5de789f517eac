// zelt-sim: the virtual apparatus on the loopback link, played from a
// terminal or a script.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "sim/archive_generator.h"
#include "link/link_protocol.h"
#include "sim/link_server.h"
#ifdef _WIN32
#include "sim/pipe_link.h"
#endif

namespace {

// Every line goes out whole and at once, so the output can be followed from
// another process (CI logs, a test watching for a line).
class Console {
public:
    void Line(const std::string& text) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        char stamp[32];
        // 65042 ms prints as 65.042, with the seconds padded to seven places so that the texts
        // line up.
        std::snprintf(stamp, sizeof stamp, "[%7lld.%03lld] ", static_cast<long long>(ms / 1000),
                      static_cast<long long>(ms % 1000));
        // The pipe link logs through this object from its own thread, so the lock keeps its lines
        // from mixing with those of the main thread.
        std::lock_guard<std::mutex> lock(mutex);
        std::cout << stamp << text << '\n' << std::flush;
    }

private:
    std::mutex mutex;
    // The steady clock does not jump when the system time is set. Stamps count from the
    // construction of the Console.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// Runs one command line; `wait` pauses here, everything else goes to the
// server.  True when the line was "quit".
bool RunLine(const std::string& line, sim::LinkServer& server, Console& console, bool echo) {
    std::string trimmed = line;
    // On a line of blanks the search gives npos, and erasing npos characters empties the string.
    // The next search then also gives npos, which wraps to 0 with the + 1, so the second erase
    // does nothing. Stripping \r lets scripts with CR LF line ends work.
    trimmed.erase(0, trimmed.find_first_not_of(" \t\r"));
    trimmed.erase(trimmed.find_last_not_of(" \t\r") + 1);
    if (trimmed.empty() || trimmed[0] == '#') return false;
    if (echo) console.Line("> " + trimmed);
    // Only the bare word or the word before a space counts; a longer word such as "waiting" goes
    // to the server.
    if (trimmed.rfind("wait", 0) == 0 && (trimmed.size() == 4 || trimmed[4] == ' ')) {
        char* end = nullptr;
        const std::string number = trimmed.substr(4);
        const double seconds = std::strtod(number.c_str(), &end);
        // A bare "wait" fails because strtod converts nothing, and "5x" because text is left over.
        // The negated comparison also refuses NaN, which strtod accepts and which a plain "seconds
        // < 0" would let through. The upper limit refuses infinity and keeps the cast below in
        // range.
        if (end == number.c_str() || *end != '\0' || !(seconds >= 0) || seconds > 86400) {
            console.Line("wait: give the seconds to wait (0 to 86400)");
            return false;
        }
        // Only the calling thread sleeps; the server goes on serving. 0.25 s becomes 250000
        // microseconds.
        std::this_thread::sleep_for(std::chrono::microseconds(std::int64_t(seconds * 1e6)));
        return false;
    }
    bool quit = false;
    // The reply is printed before quit is returned, so the answer to the last command is still
    // seen.
    for (const auto& out : server.Command(trimmed, quit)) console.Line(out);
    return quit;
}

// Strict UTF-8 to UTF-16: false on a malformed, overlong or surrogate sequence.
bool Utf16FromUtf8(const std::string& text, std::u16string& out) {
    // After a failure `out` holds whatever was decoded before the bad sequence, so callers may use
    // it only when the result is true.
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the length: 110 means two bytes, 1110 three, 11110
        // four. A stray continuation byte, or 0xF8 and above, gives 0 and is refused.
        const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3
                                                   : lead >> 3 == 30 ? 4 : 0;
        // Checking the length here keeps the loop below from reading past the end when the text
        // stops inside a sequence.
        if (length == 0 || i + length > text.size()) return false;
        // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four. The bytes D0 96 give 0x10, then 0x10 << 6 | 0x16 = U+0416.
        std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if (next >> 6 != 2) return false;
            c = c << 6 | (next & 0x3F);
        }
        // The least code point that needs each length, indexed by length. C0 80 decodes to 0,
        // which is below 0x80, so it is refused as overlong.
        static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper ten bits give 0xD83D and its lower ten
            // 0xDE00.
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += length;
    }
    return true;
}

}  // namespace

// Returns 2 when the serial, device list, archive or script cannot be used, 1 when the server or
// the pipe cannot start, and 0 after "quit". The inputs are checked before the server starts, so a
// bad one ends the program before anything is served.
int main(int argc, char** argv) {
    CLI::App app{"zelt-sim: the virtual ZELT-12K apparatus on the loopback link"};
    std::string archivePath, scriptPath, deviceList = "apparatus";
    // A fixed default, so that a demonstration shows one.
    std::string serial = "ZS-000001";
    bool portValid = true;
    // Read before the options are parsed, so the environment's port is the starting value and
    // --port overrides it. A bad value is only noted here, because the console for the warning
    // does not exist yet.
    unsigned port = zlink::PortFromEnvironment(&portValid);
    // A countdownSpeed of 0 means "not given": the option's range check refuses 0, and the start
    // line leaves the value out.
    double rate = 50, speed = 1, countdownSpeed = 0, unplugAfter = 0;
    std::uint64_t seed = 1;
    unsigned resultReports = sim::ResultReports;
    app.add_option("--archive", archivePath,
                   "archive image (38400 bytes); without it a generated archive is used");
    app.add_option("--port", port,
                   "TCP port on 127.0.0.1 (default: $ZELT_SIM_PORT or 47812; 0: any free port)")
        ->check(CLI::Range(0u, 65535u));
    app.add_option("--rate", rate, "input reports per second")->check(CLI::Range(1.0, 1000.0));
    app.add_option("--speed", speed, "time scale: apparatus seconds per real second")
        ->check(CLI::Range(0.01, 100000.0));
    app.add_option("--countdown-speed", countdownSpeed,
                   "time scale of the delay and the interval alone (default: --speed)")
        ->check(CLI::Range(0.01, 100000.0));
    app.add_option("--seed", seed, "seed of the generated archive and the breakdowns");
    app.add_option("--result-reports", resultReports,
                   "reports with ID 8 carrying a stored test's final record before the archive "
                   "walk resumes (default " + std::to_string(sim::ResultReports) +
                       "; 0: the final record comes only through the walk)")
        ->check(CLI::Range(0u, 100000u));
    app.add_option("--devices", deviceList,
                   "devices in enumeration order, e.g. foreign,apparatus (default: apparatus)");
    app.add_option("--serial", serial,
                   "the apparatus's USB serial string, at most 126 characters (default: " +
                       serial + "; \"\": none); a second apparatus gets -2 after it, and so on");
    app.add_option("--script", scriptPath, "commands to run first, one per line");
    app.add_option("--unplug-after", unplugAfter, "unplug every device after SECONDS")
        ->check(CLI::Range(0.0, 1e6));
#ifdef _WIN32
    std::string pipeName;
    app.add_option("--pipe", pipeName,
                   "also serve the first apparatus to the virtual HID driver on the pipe "
                   "NAME (zelt-vhid.sys under Wine opens zelt-vhid)");
#endif
    CLI11_PARSE(app, argc, argv);

    // Declared before the server and the pipe link, whose log callbacks hold a reference to it, so
    // it outlives both.
    Console console;
    if (!portValid)
        console.Line(std::string("warning: ") + zlink::kPortVariable +
                     " is not a port number (1 to 65535), using " + std::to_string(port));

    sim::ServerOptions options;
    options.port = static_cast<std::uint16_t>(port);
    options.model.reportRateHz = rate;
    options.model.speed = speed;
    options.model.countdownSpeed = countdownSpeed;
    options.model.seed = seed;
    options.model.resultReports = resultReports;
    options.unplugAfterSeconds = unplugAfter;
    std::string error;
    // The size is looked at only after a successful conversion. It counts UTF-16 units, so a
    // character above U+FFFF uses two.
    if (!Utf16FromUtf8(serial, options.serial) || options.serial.size() > zlink::kMaxStringUnits) {
        console.Line("zelt-sim: --serial: not UTF-8 text of at most " +
                     std::to_string(zlink::kMaxStringUnits) + " UTF-16 units");
        return 2;
    }
    if (!sim::ParseDeviceList(deviceList, options.devices, error)) {
        console.Line("zelt-sim: --devices: " + error);
        return 2;
    }
    if (!archivePath.empty()) {
        const sim::Result loaded = sim::LoadArchiveImage(archivePath, options.archive);
        if (!loaded.ok) {
            console.Line("zelt-sim: " + loaded.message);
            return 2;
        }
        console.Line("archive image " + archivePath + ": " +
                     std::to_string(options.archive.UsedSlots()) + " of 2400 slots used");
    } else {
        // The same seed also goes to the model, so one number names both the archive and the
        // breakdowns.
        options.archive = sim::DefaultArchive(seed);
        console.Line("generated archive (seed " + std::to_string(seed) + "): " +
                     std::to_string(options.archive.UsedSlots()) + " of 2400 slots used");
    }
    // Stays closed when no script is given, which is what is_open() tests further down.
    std::ifstream script;
    if (!scriptPath.empty()) {
        script.open(scriptPath);
        if (!script) {
            console.Line("zelt-sim: script " + scriptPath + " cannot be read");
            return 2;
        }
    }

    sim::LinkServer server(options, [&console](const std::string& line) { console.Line(line); });
    const sim::Result started = server.Start();
    if (!started.ok) {
        console.Line("zelt-sim: " + started.message);
        return 1;
    }
    console.Line("serving " + deviceList + " on 127.0.0.1:" + std::to_string(server.Port()) +
                 ", " + CLI::detail::to_string(rate) + " reports/s, speed " +
                 CLI::detail::to_string(speed) +
                 (countdownSpeed > 0 ? ", countdown speed " + CLI::detail::to_string(countdownSpeed) : "") +
                 ", seed " + std::to_string(seed));
#ifdef _WIN32
    // Takes the port from the running server, because with --port 0 the number is known only after
    // Start. Without --pipe the object is built but never started.
    sim::PipeLink pipeLink(pipeName, server.Port(),
                           [&console](const std::string& line) { console.Line(line); });
    if (!pipeName.empty()) {
        const sim::Result piped = pipeLink.Start();
        if (!piped.ok) {
            console.Line("zelt-sim: " + piped.message);
            return 1;
        }
    }
#endif

    std::string line;
    if (script.is_open()) {
        // The comma expression stops the server and then returns 0, so a "quit" in the script ends
        // the program before standard input is read. Script lines are echoed to show which command
        // each reply belongs to.
        while (std::getline(script, line))
            if (RunLine(line, server, console, true)) return server.Stop(), 0;
        console.Line("script " + scriptPath + " done");
    }
    while (std::getline(std::cin, line))
        if (RunLine(line, server, console, false)) return server.Stop(), 0;

    // No more standard input (none at all in CI): serve until killed.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
