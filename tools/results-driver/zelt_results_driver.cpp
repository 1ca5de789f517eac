// zelt-results-driver: writes the exports and test reports of an archive image
// as a journal would hold it, for the tests of the results library (native,
// and the Windows build under Wine).
//
//   zelt-results-driver --archive IMAGE --out DIR [--samples FILE]
//       [--utc-offset MINUTES] [--apparatus NAME] [--serial TEXT]
//       [--norm HUNDREDTHS] [--test-report NUMBER]... [--journal FILE]
//       [--object-norm HUNDREDTHS] [--max-range PERCENT] [--history-report OBJECT]
//
// Every test number in the image becomes one entry (the first slot holding
// it), in ascending order, first seen at 2024-05-01 10:00:00 UTC plus 61 s
// per test number.  The samples file gives sample names and notes: one line
// per test, NUMBER TAB SAMPLE TAB NOTE, where \\ \t \n \r and \xHH stand for
// themselves; four more fields after the note, OBJECT TAB METHOD TAB
// OPERATOR TAB TENTHS (the temperature, empty for none), assign the test to
// the lab.  --object-norm gives every object that norm, --max-range every
// method that rule for its series.  Writes DIR/export.csv, DIR/export.json, DIR/clipboard.txt and
// DIR/Протокол NNNNN.html for each --test-report.  --journal also writes the
// same entries into a journal file through the journal's own API (as
// the program notes and edits them), for the tests of zelt-journal.
// --history-report OBJECT writes DIR/История.html, the object history of
// the tests assigned to OBJECT.
// Exit codes: 0 written, 1 a file could not be written, 2 bad input.
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "journal/journal.h"
#include "results/export.h"
#include "results/history_report.h"
#include "results/test_report.h"
#include "results/safe_write.h"
#include "sim/archive.h"

namespace {

constexpr std::int64_t kFirstSeenBase = 1714557600;  // 2024-05-01T10:00:00Z

struct UserTexts {
    std::string sample, note;
    lab::TestContext lab;
};

std::optional<std::string> Unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        if (++i == field.size()) return std::nullopt;
        switch (field[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 'x': {
                if (i + 2 >= field.size()) return std::nullopt;
                const std::string hex = field.substr(i + 1, 2);
                char* end = nullptr;
                const long value = std::strtol(hex.c_str(), &end, 16);
                if (end != hex.c_str() + 2) return std::nullopt;
                out += static_cast<char>(value);
                i += 2;
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

// `line` split at tabs, each field unescaped; none when one is no field.
std::optional<std::vector<std::string>> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        const auto field = Unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (!field) return std::nullopt;
        fields.push_back(*field);
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

bool ReadSamples(const std::string& path, std::map<std::uint16_t, UserTexts>& samples) {
    std::ifstream in(results::PathFromUtf8(path), std::ios::binary);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const auto fields = Fields(line);
        if (!fields || (fields->size() != 3 && fields->size() != 7)) return false;
        const unsigned long number = std::strtoul((*fields)[0].c_str(), nullptr, 10);
        if (number > 65534) return false;
        UserTexts texts{(*fields)[1], (*fields)[2], {}};
        if (fields->size() == 7) {
            texts.lab.object = (*fields)[3];
            texts.lab.method = (*fields)[4];
            texts.lab.operatorName = (*fields)[5];
            const std::string& tenths = (*fields)[6];
            if (!tenths.empty()) {
                char* end = nullptr;
                const long value = std::strtol(tenths.c_str(), &end, 10);
                if (*end != '\0' || value < -10000 || value > 10000) return false;
                texts.lab.temperatureTenths = std::int32_t(value);
            }
        }
        samples[std::uint16_t(number)] = texts;
    }
    return true;
}

// The journal at `path` (new, or one of an earlier run: another apparatus
// adds to it) with `entries` added: noted as the archive download notes them,
// at their first-seen times, then the sample names and notes edited in and
// the tests assigned to the lab's objects and methods.
bool FillJournal(const std::string& path, const std::vector<JournalEntry>& entries) {
    JournalLocation location;
    location.from = JournalLocation::From::Environment;
    location.path = path;
    Journal journal;
    const JournalOpenOutcome opened = journal.Open(location, kFirstSeenBase);
    bool ok = opened.status == JournalStatus::Ok;
    for (std::size_t i = 0; ok && i < entries.size(); ++i) {
        const JournalEntry& entry = entries[i];
        if (i == 0 || entry.apparatus != entries[i - 1].apparatus || entry.serial != entries[i - 1].serial)
            journal.SetApparatus(entry.apparatus, entry.serial);
        journal.Note(entry.record, FirstSeenFrom::Archive, entry.firstSeen);
        if (journal.Queued() + 1 >= Journal::kQueueCapacity)
            ok = journal.Flush(entry.firstSeen).status == JournalStatus::Ok;
    }
    if (ok) ok = journal.Flush(kFirstSeenBase).status == JournalStatus::Ok && journal.Queued() == 0;
    std::vector<JournalEntry> rows;
    if (ok) ok = journal.LoadAll(rows) == JournalStatus::Ok;
    for (std::size_t i = 0; ok && i < entries.size(); ++i) {
        if (entries[i].sample.empty() && entries[i].note.empty()) continue;
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const JournalEntry& r) {
            return r.apparatus == entries[i].apparatus && r.serial == entries[i].serial &&
                   r.record.bytes == entries[i].record.bytes;
        });
        ok = row != rows.end() &&
             journal.SetSampleAndNote(row->rowId, entries[i].sample, entries[i].note) == JournalStatus::Ok;
    }
    // The lab's part: each object and method named once, saved as the
    // journal window saves them, then each test assigned.
    std::map<std::string, std::int64_t> objects, methods;
    for (std::size_t i = 0; ok && i < entries.size(); ++i) {
        const lab::TestContext& context = entries[i].lab;
        if (context.object.empty() && context.method.empty() && context.operatorName.empty() &&
            !context.temperatureTenths)
            continue;
        TestAssignment assignment;
        if (!context.object.empty()) {
            auto [it, added] = objects.try_emplace(context.object, 0);
            if (added) {
                lab::LabObject object;
                object.name = context.object;
                object.norm = context.objectNorm;
                ok = journal.SaveObject(object, kFirstSeenBase) == JournalStatus::Ok;
                it->second = object.id;
            }
            assignment.objectId = it->second;
        }
        if (ok && !context.method.empty()) {
            auto [it, added] = methods.try_emplace(context.method, 0);
            if (added) {
                lab::LabMethod method;
                method.name = context.method;
                method.parameters = entries[i].record.Parameters();
                method.validity = context.methodValidity;
                method.norm = context.methodNorm;
                ok = journal.SaveMethod(method, kFirstSeenBase) == JournalStatus::Ok;
                it->second = method.id;
            }
            assignment.methodId = it->second;
        }
        assignment.operatorName = context.operatorName;
        assignment.temperatureTenths = context.temperatureTenths;
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const JournalEntry& r) {
            return r.apparatus == entries[i].apparatus && r.serial == entries[i].serial &&
                   r.record.bytes == entries[i].record.bytes;
        });
        ok = ok && row != rows.end() && journal.Assign(row->rowId, assignment, kFirstSeenBase) == JournalStatus::Ok;
    }
    if (!ok) std::fprintf(stderr, "zelt-results-driver: the journal %s could not be filled\n", path.c_str());
    return ok;
}

std::optional<lab::Norm> NormOf(const std::optional<std::int32_t>& hundredths) {
    if (!hundredths) return std::nullopt;
    return lab::Norm{*hundredths, std::nullopt};
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"zelt-results-driver: write exports and test reports of an archive image"};
    std::string archivePath, outDir, samplesPath, apparatus = "ZELT-12K", serial;
    int utcOffsetMinutes = 0;
    std::optional<std::int32_t> norm;
    std::vector<unsigned> testReports;
    std::string journalPath, historyObject;
    std::optional<std::int32_t> objectNorm, maxRange;
    app.add_option("--archive", archivePath, "archive image")->required();
    app.add_option("--out", outDir, "folder to write into")->required();
    app.add_option("--samples", samplesPath, "sample names and notes (NUMBER TAB SAMPLE TAB NOTE)");
    app.add_option("--utc-offset", utcOffsetMinutes, "local time minus UTC, minutes")
        ->check(CLI::Range(-1440, 1440));
    app.add_option("--apparatus", apparatus, "the apparatus's product string");
    app.add_option("--serial", serial, "its serial string");
    app.add_option("--norm", norm, "minimum mean, hundredths of a kV");
    app.add_option("--test-report", testReports, "test number to write a test report of")
        ->check(CLI::Range(0u, 65534u));
    app.add_option("--journal", journalPath, "journal file to add the entries to");
    app.add_option("--object-norm", objectNorm, "every object's norm: minimum mean, hundredths of a kV");
    app.add_option("--max-range", maxRange, "every method's rule: the highest range, percent of the mean");
    app.add_option("--history-report", historyObject, "object to write the history report of");
    CLI11_PARSE(app, argc, argv);

    sim::ArchiveMemory archive;
    if (const sim::Result loaded = sim::LoadArchiveImage(archivePath, archive); !loaded.ok) {
        std::fprintf(stderr, "zelt-results-driver: %s\n", loaded.message.c_str());
        return 2;
    }
    std::map<std::uint16_t, UserTexts> samples;
    if (!samplesPath.empty() && !ReadSamples(samplesPath, samples)) {
        std::fprintf(stderr, "zelt-results-driver: %s is no samples file\n", samplesPath.c_str());
        return 2;
    }

    std::map<std::uint16_t, JournalEntry> byNumber;
    for (std::size_t slot = 0; slot < sim::SlotCount; ++slot) {
        const sim::Record record = archive.Slot(slot);
        if (sim::IsEmpty(record)) continue;
        const std::uint16_t number = sim::RecordNumber(record);
        if (byNumber.count(number) != 0) continue;
        JournalEntry entry;
        entry.apparatus = apparatus;
        entry.serial = serial;
        entry.testNumber = number;
        entry.record.bytes = record;
        entry.firstSeen = kFirstSeenBase + 61 * std::int64_t(number);
        entry.lastChanged = entry.firstSeen;
        if (auto it = samples.find(number); it != samples.end()) {
            entry.sample = it->second.sample;
            entry.note = it->second.note;
            entry.lab = it->second.lab;
            if (!entry.lab.object.empty()) entry.lab.objectNorm = NormOf(objectNorm);
            if (!entry.lab.method.empty()) entry.lab.methodValidity.maxRangePercent = maxRange;
        }
        byNumber[number] = entry;
    }
    std::vector<JournalEntry> entries;
    for (auto& [number, entry] : byNumber) entries.push_back(entry);

    if (!journalPath.empty() && !FillJournal(journalPath, entries)) return 1;

    const std::int32_t offsetSeconds = utcOffsetMinutes * 60;
    const results::UtcOffset offset = [offsetSeconds](std::int64_t) { return offsetSeconds; };
    const std::filesystem::path dir = results::PathFromUtf8(outDir);
    struct Output {
        std::string name, bytes;
    };
    std::vector<Output> outputs = {
        {"export.csv", results::Csv(entries, offset)},
        {"export.json", results::Json(entries, offset)},
        {"clipboard.txt", results::ClipboardText(entries, offset)},
    };
    for (unsigned number : testReports) {
        const auto it = byNumber.find(std::uint16_t(number));
        if (it == byNumber.end()) {
            std::fprintf(stderr, "zelt-results-driver: no test %05u in the archive\n", number);
            return 2;
        }
        outputs.push_back({results::TestReportFileName(it->first),
                           results::TestReportHtml(it->second, {offset, norm})});
    }
    if (!historyObject.empty()) {
        lab::LabObject object;
        object.name = historyObject;
        object.norm = NormOf(objectNorm);
        std::vector<JournalEntry> tests;
        for (const JournalEntry& entry : entries)
            if (entry.lab.object == historyObject) tests.push_back(entry);
        outputs.push_back({"История.html", results::ObjectHistoryHtml(object, tests, {}, offset)});
    }
    int status = 0;
    for (const Output& output : outputs) {
        const results::WriteResult written =
            results::WriteFileReplacing(dir / results::PathFromUtf8(output.name), output.bytes);
        if (!written.ok) {
            std::fprintf(stderr, "zelt-results-driver: %s\n", written.message.c_str());
            status = 1;
        }
    }
    return status;
}
