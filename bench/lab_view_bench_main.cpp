// The lab-wide view's reads timed against a server (bench/lab_view.sh fills
// one with a million tests): what a window opening on the view waits for
// (connecting, the count for its scroll bar, the first page), a page deep
// in, and one object's pages.  Built natively and for Windows, so the same
// reads are timed through the ODBC driver under Wine.
//
//   zelt-lab-view-bench CONNSTR schema
//   zelt-lab-view-bench CONNSTR time [--deep FIRST_SEEN STATION LOCAL_ID] [--object NAME] [--rounds N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>
#endif

#include "labdb/lab_server.h"
#include "labdb/lab_view.h"

namespace {

constexpr std::size_t kPage = 100;  // about what a window shows, and a little more

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool Check(const labdb::Status& status, const char* what) {
    if (status) return true;
    std::fprintf(stderr, "zelt-lab-view-bench: %s: %s\n", what, status.text.c_str());
    return false;
}

// The median of `rounds` runs of `read`, in milliseconds; negative when it failed.
double Median(int rounds, const std::function<bool()>& read) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const Clock::time_point start = Clock::now();
        if (!read()) return -1;
        times.push_back(MillisecondsSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The arguments as UTF-8: on Windows from the wide command line (main's
// are in the ANSI code page, which loses the objects' Cyrillic names).
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        std::vector<std::string> arguments;
        for (int i = 0; i < count; ++i) {
            char utf8[4096];
            const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8, sizeof utf8, nullptr, nullptr);
            arguments.emplace_back(bytes > 0 ? utf8 : "");
        }
        LocalFree(wide);
        return arguments;
    }
#endif
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace

int main(int argumentCount, char** argumentValues) {
    const std::vector<std::string> arguments = Utf8Arguments(argumentCount, argumentValues);
    const int argc = int(arguments.size());
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    if (argc < 3) {
        std::fprintf(stderr, "usage: zelt-lab-view-bench CONNSTR schema|time [--deep FIRST_SEEN STATION LOCAL_ID] "
                             "[--object NAME] [--rounds N]\n");
        return 2;
    }
    const std::string connectionString = argv[1], action = argv[2];
    std::optional<labdb::LabViewKey> deep;
    labdb::LabViewFilter object;
    int rounds = 5;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--deep" && i + 3 < argc) {
            deep = labdb::LabViewKey{std::atoll(argv[i + 1]), argv[i + 2], std::atoll(argv[i + 3])};
            i += 3;
        } else if (option == "--object" && i + 1 < argc) {
            object.object = argv[++i];
        } else if (option == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "zelt-lab-view-bench: unknown option %s\n", option.c_str());
            return 2;
        }
    }

    // What a window opening on the view waits for, first time, cold connection.
    const Clock::time_point opening = Clock::now();
    labdb::Connection connection;
    if (!Check(connection.Open(connectionString, {}), "connect")) return 1;
    const double connected = MillisecondsSince(opening);
    if (action == "schema") return Check(labdb::EnsureServerSchema(connection), "schema") ? 0 : 1;
    if (action != "time") return 2;

    std::vector<labdb::LabRow> page;
    const Clock::time_point firstPage = Clock::now();
    if (!Check(labdb::ReadLabPage(connection, {}, std::nullopt, kPage, page), "first page")) return 1;
    const double firstPageCold = MillisecondsSince(firstPage);
    std::int64_t count = 0;
    const Clock::time_point counting = Clock::now();
    if (!Check(labdb::CountLabTests(connection, {}, count), "count")) return 1;
    const double countCold = MillisecondsSince(counting);
    std::printf("tests on the server: %lld\n", static_cast<long long>(count));
    std::printf("open, cold: connect %.1f ms, first page of %zu %.1f ms (the first row there after %.1f ms), "
                "count %.1f ms\n",
                connected, kPage, firstPageCold, connected + firstPageCold, countCold);

    bool ok = true;
    const auto timed = [&](const char* what, const std::function<labdb::Status()>& read) {
        const double ms = Median(rounds, [&] { return Check(read(), what); });
        ok = ok && ms >= 0;
        std::printf("%s: %.2f ms (median of %d)\n", what, ms, rounds);
    };
    timed("first page", [&] { return labdb::ReadLabPage(connection, {}, std::nullopt, kPage, page); });
    timed("count", [&] { return labdb::CountLabTests(connection, {}, count); });
    if (deep) timed("page deep in", [&] { return labdb::ReadLabPage(connection, {}, deep, kPage, page); });
    if (object.object) {
        std::int64_t objectCount = 0;
        timed("one object's first page", [&] { return labdb::ReadLabPage(connection, object, std::nullopt, kPage, page); });
        timed("one object's count", [&] { return labdb::CountLabTests(connection, object, objectCount); });
        std::printf("tests of the object: %lld\n", static_cast<long long>(objectCount));
    }
    timed("connect", [&] {
        labdb::Connection another;
        return another.Open(connectionString, {});
    });
    return ok ? 0 : 1;
}
