// zelt-journal-fill: fills a journal with the tests of an archive image, as
// the program would have noted them from the apparatus's archive, through the
// journal's own interface.  For tests, demonstrations and the figures of a
// large journal.
//
//   zelt-journal-fill --journal PATH --archive IMAGE [--apparatus PRODUCT]
//                     [--serial S] [--time UNIX] [--step SECONDS]
//                     [--rows N] [--samples FILE]
//
// The tests are noted oldest first (ascending test number; a number two slots
// hold: the lower slot last, as the archive view shows it), first seen at
// --time, each next one --step seconds later.  --rows N writes N rows,
// taking the image's tests again under the serials 0002, 0003, ... when N is
// more than the image holds.  --samples: a UTF-8 text file, one "NUMBER TEXT"
// a line, the sample names of tests of the first apparatus.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "journal/journal.h"
#include "sim/archive.h"

namespace {

struct Options {
    std::string journal;
    std::string archive;
    std::string apparatus = "ЗЕЛТ-12К";  // the virtual apparatus's product string
    std::string serial;
    std::int64_t time = 0;
    std::int64_t step = 60;
    std::size_t rows = 0;
    std::string samples;
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "zelt-journal-fill: %s\n", message.c_str());
    return 1;
}

// The image's tests in the order the program notes them here.
std::vector<ArchiveRecord> TestsOf(const sim::ArchiveMemory& archive) {
    struct Slot {
        std::uint16_t number;
        std::size_t slot;
        ArchiveRecord record;
    };
    std::vector<Slot> slots;
    for (std::size_t s = 0; s < sim::SlotCount; ++s) {
        const sim::Record r = archive.Slot(s);
        if (sim::IsEmpty(r)) continue;
        Slot entry{sim::RecordNumber(r), s, {}};
        std::copy(r.begin(), r.end(), entry.record.bytes.begin());
        slots.push_back(entry);
    }
    // The lower of two slots with one number comes last, so the journal keeps
    // the record the archive view shows for that number.
    std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) {
        return a.number != b.number ? a.number < b.number : a.slot > b.slot;
    });
    std::vector<ArchiveRecord> tests;
    for (const Slot& s : slots) tests.push_back(s.record);
    return tests;
}

// "NUMBER TEXT" lines; false with a message on a malformed line.
bool ReadSamples(const std::string& path, std::vector<std::pair<std::uint16_t, std::string>>& samples,
                 std::string& message) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        message = "cannot read " + path;
        return false;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::size_t space = line.find(' ');
        const std::string number = line.substr(0, space);
        if (space == std::string::npos || number.empty() || number.size() > 5 ||
            number.find_first_not_of("0123456789") != std::string::npos || std::stoul(number) > 65534) {
            message = path + ":" + std::to_string(n) + ": not \"NUMBER TEXT\"";
            return false;
        }
        samples.emplace_back(std::uint16_t(std::stoul(number)), line.substr(space + 1));
    }
    return true;
}

std::string SerialOf(const Options& o, std::size_t copy) {
    if (copy == 0) return o.serial;
    char text[24];
    std::snprintf(text, sizeof text, "%04zu", copy + 1);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"zelt-journal-fill: fill a ZELT-12K test journal from an archive image"};
    Options o;
    o.time = std::int64_t(std::time(nullptr));
    app.add_option("--journal", o.journal, "journal file (made when missing)")->required();
    app.add_option("--archive", o.archive, "archive image (38400 bytes, zelt-archive-gen)")->required();
    app.add_option("--apparatus", o.apparatus, "the apparatus's product string (UTF-8)");
    app.add_option("--serial", o.serial, "the apparatus's serial string");
    app.add_option("--time", o.time, "first seen of the oldest test, Unix seconds (default: now)");
    app.add_option("--step", o.step, "seconds between two tests' first seen")->check(CLI::Range(0, 86400 * 366));
    app.add_option("--rows", o.rows, "rows to write (default: each test of the image once)")
        ->check(CLI::Range(std::size_t(1), std::size_t(10000000)));
    app.add_option("--samples", o.samples, "file of \"NUMBER TEXT\" lines: sample names (UTF-8)");
    CLI11_PARSE(app, argc, argv);

    sim::ArchiveMemory archive;
    const sim::Result loaded = sim::LoadArchiveImage(o.archive, archive);
    if (!loaded.ok) return Fail(loaded.message);
    const std::vector<ArchiveRecord> tests = TestsOf(archive);
    if (tests.empty()) return Fail(o.archive + " holds no test");
    std::vector<std::pair<std::uint16_t, std::string>> samples;
    std::string message;
    if (!o.samples.empty() && !ReadSamples(o.samples, samples, message)) return Fail(message);

    Journal journal;
    JournalLocation location;
    location.from = JournalLocation::From::Environment;
    location.path = o.journal;
    const JournalOpenOutcome opened = journal.Open(location, o.time);
    if (opened.status != JournalStatus::Ok)
        return Fail("cannot open " + o.journal + ": " + std::string(JournalStatusText(opened.status)) + " (" +
                    opened.detail + ")");

    const std::size_t rows = o.rows != 0 ? o.rows : tests.size();
    std::int64_t when = o.time;
    std::size_t written = 0;
    const auto flush = [&] {
        const JournalFlushOutcome f = journal.Flush(when);
        written += f.written;
        return f.status == JournalStatus::Ok && f.queued == 0;
    };
    for (std::size_t i = 0; i < rows; ++i) {
        if (i % tests.size() == 0) {
            if (!flush()) return Fail("writing " + o.journal + " failed");
            journal.SetApparatus(o.apparatus, SerialOf(o, i / tests.size()));
        }
        journal.Note(tests[i % tests.size()], FirstSeenFrom::Archive, when);
        when += o.step;
        // Well within the queue, which holds more than one image.
        if (journal.Queued() >= Journal::kQueueCapacity / 2 && !flush())
            return Fail("writing " + o.journal + " failed");
    }
    if (!flush()) return Fail("writing " + o.journal + " failed");
    // A sample name leaves the test's note as it is.
    std::vector<JournalEntry> entries;
    if (!samples.empty() && journal.LoadAll(entries) != JournalStatus::Ok) return Fail("cannot read " + o.journal);
    for (const auto& [number, sample] : samples) {
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const JournalEntry& e) {
            return e.apparatus == o.apparatus && e.serial == o.serial && e.testNumber == number;
        });
        const JournalStatus s = entry == entries.end()
                                    ? JournalStatus::NotFound
                                    : journal.SetSampleAndNote(entry->rowId, sample, entry->note);
        if (s != JournalStatus::Ok)
            return Fail("sample of test " + std::to_string(number) + ": " + std::string(JournalStatusText(s)));
    }
    journal.Close();
    std::printf("%s: %zu rows written from %zu tests of %s\n", o.journal.c_str(), written, tests.size(),
                o.archive.c_str());
    return 0;
}
