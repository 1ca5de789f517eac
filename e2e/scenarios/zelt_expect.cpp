// zelt-expect: what the program's window must show for an archive image,
// worked out here on its own (not with the program's code), for the end-to-end
// scenarios.  Native Linux tool; prints UTF-8.
//
//   zelt-expect template            the controls of template 100 as JSON lines
//   zelt-expect last IMAGE          the number of the apparatus's last test
//   zelt-expect repeated IMAGE      the numbers that more than one slot holds
//   zelt-expect list IMAGE          reads the test list (one entry a line) on
//                                   standard input; ok when it is the archive
//                                   walk (slots i, i-1, ... wrapping from 0 to
//                                   2399) from one of the walk's start slots,
//                                   every number once
//   zelt-expect view IMAGE NUMBER   the archive view's texts for that test, as
//                                   one JSON object keyed by control ID
//   zelt-expect put IMAGE SLOT A B NUMBER M1 M2 M3 M4 M5 M6
//                                   writes one record (hex A and B, decimal
//                                   rest, 65535 for an empty measurement)
//   zelt-expect journal IMAGE FIRST-SEEN STEP
//                                   the journal window's rows of a journal filled
//                                   from IMAGE (zelt-journal-fill --time
//                                   FIRST-SEEN --step STEP): one JSON array of the
//                                   nine cells a line, ascending test number,
//                                   the sample empty, times in local time
//   zelt-expect selftest            the statistics against known results
//
// Exit codes: 0 done, 1 a check failed, 2 usage error or unreadable image.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/dialog_template.h"
#include "app/control_map.h"

namespace {

constexpr std::size_t kSlots = 2400;
constexpr std::size_t kRecordBytes = 16;
constexpr std::uint16_t kEmpty = 0xFFFF;

struct Record {
    std::uint8_t a = 0, b = 0;
    std::uint16_t number = kEmpty;
    std::array<std::uint16_t, 6> values{};
};

using Image = std::vector<std::uint8_t>;

std::optional<Image> ReadImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Image bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != kSlots * kRecordBytes) return std::nullopt;
    return bytes;
}

// Test numbers and measurements are stored big-endian.
Record RecordAt(const Image& image, std::size_t slot) {
    const std::uint8_t* p = image.data() + slot * kRecordBytes;
    Record r;
    r.a = p[0];
    r.b = p[1];
    r.number = static_cast<std::uint16_t>(p[2] << 8 | p[3]);
    for (std::size_t k = 0; k < 6; ++k)
        r.values[k] = static_cast<std::uint16_t>(p[4 + 2 * k] << 8 | p[5 + 2 * k]);
    return r;
}

std::string Format(const char* format, int a, int b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string Kilovolts(unsigned hundredths) {
    return Format("%2d,%02d кВ", int(hundredths / 100), int(hundredths % 100));
}

struct Statistics {
    std::string mean, error, coefficient;  // empty texts below two measurements
    bool coefficientDefined = true;        // false when the mean is 0
};

// Single-precision sum; quotient, squares' sum and root in extended
// precision, with the rounding to single precision where the program keeps a
// float; integer parts by truncation.
Statistics Compute(const std::array<std::uint16_t, 6>& values, bool formulaNN1) {
    Statistics s;
    float sum = 0.0f;
    int n = 0;
    for (std::uint16_t v : values)
        if (v != kEmpty) {
            sum = static_cast<float>(sum + static_cast<float>(v));
            ++n;
        }
    if (n < 2) return s;
    const long double q = static_cast<long double>(sum) / n;
    const auto mean = static_cast<unsigned>(q);
    const auto m = static_cast<float>(q);
    long double squares = 0.0L;
    for (std::uint16_t v : values)
        if (v != kEmpty) {
            const long double d = static_cast<long double>(v) - m;
            squares += static_cast<float>(d * d);
        }
    long double variance = squares / (n - 1);
    if (formulaNN1) variance /= n;
    const auto root = static_cast<float>(std::sqrt(variance));
    s.mean = Kilovolts(mean);
    s.error = Kilovolts(static_cast<unsigned>(root));
    if (m == 0.0f) {
        s.coefficientDefined = false;
    } else {
        const long double k = static_cast<long double>(root) * 100.0L / m;
        s.coefficient = Format("%3d %%", static_cast<int>(k));
    }
    return s;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

const char* const kRates[6] = {"0,5 кВ/сек", "1,0 кВ/сек", "2,0 кВ/сек",
                               "3,0 кВ/сек", "4,0 кВ/сек", "5,0 кВ/сек"};

// The view shows the first slot holding the number, or slot 0 when none does.
int CommandView(const Image& image, unsigned number) {
    Record r = RecordAt(image, 0);
    for (std::size_t slot = 0; slot < kSlots; ++slot)
        if (RecordAt(image, slot).number == number) {
            r = RecordAt(image, slot);
            break;
        }
    std::vector<std::pair<int, std::optional<std::string>>> fields = {
        {ids::ArchivedCount, Format("%1d", (r.a & 7) + 1)},
        {ids::ArchivedInterval, Format("%1d мин", r.b & 15)},
        {ids::ArchivedDelay, std::string((r.b & 0x40) ? "да" : "нет")},
        // Rate indexes 6 and 7 have no caption; the program's choice is not checked.
        {ids::ArchivedRate, ((r.a >> 4) & 7) < 6 ? std::optional<std::string>(kRates[(r.a >> 4) & 7])
                                     : std::nullopt},
        {ids::ArchivedMaxVoltage, Format("%3d кВ", 70 + 10 * ((r.b >> 4) & 3))},
        {ids::ArchivedFormula, std::string((r.b & 0x80) ? "n( n-1 )" : "( n-1 )")},
    };
    for (std::size_t k = 0; k < 6; ++k)
        fields.push_back({ids::Measurement0 + int(k), r.values[k] == kEmpty ? std::string() : Kilovolts(r.values[k])});
    const Statistics s = Compute(r.values, (r.b & 0x80) != 0);
    fields.push_back({ids::Mean, s.mean});
    fields.push_back({ids::Error, s.error});
    fields.push_back({ids::Coefficient, s.coefficientDefined ? std::optional<std::string>(s.coefficient)
                                                  : std::nullopt});
    std::string out = "{";
    for (const auto& [id, text] : fields) {
        if (out.size() > 1) out += ",";
        out += "\"" + std::to_string(id) + "\":" + (text ? JsonString(*text) : "null");
    }
    std::cout << out << "}\n";
    return 0;
}

// The newest test: the highest number, the later slot among equal numbers.
std::optional<std::pair<std::size_t, std::uint16_t>> LastTest(const Image& image) {
    std::optional<std::pair<std::size_t, std::uint16_t>> last;
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        const std::uint16_t n = RecordAt(image, slot).number;
        if (n != kEmpty && (!last || n >= last->second)) last = {{slot, n}};
    }
    return last;
}

std::string Number5(unsigned n) { return Format("%05d", int(n)); }

// The list a download builds from a walk that starts at `start`: every
// non-empty slot's number in walk order, each number once.
std::vector<std::string> WalkList(const Image& image, std::size_t start) {
    std::vector<std::string> list;
    std::set<std::uint16_t> seen;
    std::size_t slot = start;
    for (std::size_t i = 0; i < kSlots; ++i) {
        const std::uint16_t n = RecordAt(image, slot).number;
        if (n != kEmpty && seen.insert(n).second) list.push_back(Number5(n));
        slot = slot == 0 ? kSlots - 1 : slot - 1;
    }
    return list;
}

int CommandList(const Image& image) {
    std::vector<std::string> shown;
    for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) shown.push_back(line);
    }
    const auto last = LastTest(image);
    if (!last) {
        if (shown.empty()) return std::puts("ok: empty archive, empty list"), 0;
        std::cerr << "the archive is empty, the list is not\n";
        return 1;
    }
    // The walk starts at the last test's slot and steps three slots a report;
    // the program joins it at any report.
    for (std::size_t k = 0; k < kSlots / 3; ++k) {
        const std::size_t start = (last->first + kSlots - 3 * k) % kSlots;
        if (WalkList(image, start) == shown) {
            std::printf("ok: %zu numbers in walk order from slot %zu\n", shown.size(), start);
            return 0;
        }
    }
    const std::vector<std::string> fromLast = WalkList(image, last->first);
    std::cerr << "the list (" << shown.size() << " entries) is no walk order of the archive ("
              << fromLast.size() << " numbers); from the last test's slot it is:";
    for (const auto& n : fromLast) std::cerr << ' ' << n;
    std::cerr << "\nshown:";
    for (const auto& n : shown) std::cerr << ' ' << n;
    std::cerr << '\n';
    return 1;
}

int CommandTemplate() {
    for (const auto& c : dialog_template::kControls) {
        std::cout << "{\"id\":" << c.id << ",\"class\":" << JsonString(c.className)
                  << ",\"text\":" << JsonString(c.iconOrdinal != 0 ? "" : c.textUtf8)
                  << ",\"visible\":" << ((c.style & 0x10000000u) ? "true" : "false") << "}\n";
    }
    return 0;
}

bool ParseUnsigned(const char* text, int base, unsigned long max, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, base);
    return end != text && *end == '\0' && value <= max;
}

int CommandPut(const std::string& path, char** args) {
    std::optional<Image> image = ReadImage(path);
    unsigned long slot = 0, a = 0, b = 0, number = 0, v[6] = {};
    bool ok = image && ParseUnsigned(args[0], 10, kSlots - 1, slot) &&
              ParseUnsigned(args[1], 16, 255, a) && ParseUnsigned(args[2], 16, 255, b) &&
              ParseUnsigned(args[3], 10, 65535, number);
    for (int k = 0; k < 6 && ok; ++k) ok = ParseUnsigned(args[4 + k], 10, 65535, v[k]);
    if (!ok) {
        std::cerr << "zelt-expect put: bad image or record\n";
        return 2;
    }
    std::uint8_t* p = image->data() + slot * kRecordBytes;
    p[0] = std::uint8_t(a);
    p[1] = std::uint8_t(b);
    p[2] = std::uint8_t(number >> 8);
    p[3] = std::uint8_t(number);
    for (int k = 0; k < 6; ++k) {
        p[4 + 2 * k] = std::uint8_t(v[k] >> 8);
        p[5 + 2 * k] = std::uint8_t(v[k]);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image->data()), std::streamsize(image->size()));
    return out ? 0 : 2;
}

// Known results of the statistics, worked out by hand.
int CommandSelftest() {
    struct Case {
        std::array<std::uint16_t, 6> values;
        bool formula;
        const char *mean, *error, *coefficient;
    };
    const Case cases[] = {
        {{5000, 5100, 5200, kEmpty, kEmpty, kEmpty}, false, "51,00 кВ", " 1,00 кВ", "  1 %"},
        {{5000, 5100, 5200, kEmpty, kEmpty, kEmpty}, true, "51,00 кВ", " 0,57 кВ", "  1 %"},
        {{1234, 2345, 3456, 4567, 5678, 6789}, false, "40,11 кВ", "20,78 кВ", " 51 %"},
        {{3000, 3050, 3100, 3150, 3200, 3250}, false, "31,25 кВ", " 0,93 кВ", "  2 %"},
        {{3000, 3050, 3100, 3150, 3200, 3250}, true, "31,25 кВ", " 0,38 кВ", "  1 %"},
        {{2, 1, kEmpty, kEmpty, kEmpty, kEmpty}, false, " 0,01 кВ", " 0,00 кВ", " 47 %"},
        {{5000, kEmpty, 5200, kEmpty, kEmpty, kEmpty}, false, "51,00 кВ", " 1,41 кВ", "  2 %"},
        {{5000, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty}, true, "", "", ""},
    };
    int failed = 0;
    for (const Case& c : cases) {
        const Statistics s = Compute(c.values, c.formula);
        if (s.mean != c.mean || s.error != c.error || s.coefficient != c.coefficient) {
            std::cerr << "statistics: got \"" << s.mean << "\" \"" << s.error << "\" \""
                      << s.coefficient << "\", want \"" << c.mean << "\" \"" << c.error
                      << "\" \"" << c.coefficient << "\"\n";
            ++failed;
        }
    }
    if (failed != 0) return 1;
    std::puts("ok: statistics agree with the known results");
    return 0;
}

// Each number once, with the record of its first slot (what the view shows),
// first seen FIRST-SEEN + STEP * (its place in ascending order), downloaded
// from the archive.
int CommandJournal(const Image& image, long long firstSeen, long long step) {
    std::map<std::uint16_t, Record> tests;
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        const Record r = RecordAt(image, slot);
        if (r.number != kEmpty) tests.emplace(r.number, r);
    }
    long long when = firstSeen;
    for (const auto& [number, r] : tests) {
        const std::time_t t = static_cast<std::time_t>(when);
        char date[32] = "";
        if (const std::tm* local = std::localtime(&t)) std::strftime(date, sizeof date, "%d.%m.%Y %H:%M:%S", local);
        const Statistics s = Compute(r.values, (r.b & 0x80) != 0);
        const unsigned rate = (r.a >> 4) & 7;
        const std::string cells[9] = {
            Number5(number),   std::string("Загружено ") + date,    "",
            Format("%1d", (r.a & 7) + 1), s.mean, s.error, s.coefficientDefined ? s.coefficient : "",
            Format("%3d кВ", 70 + 10 * ((r.b >> 4) & 3)), rate < 6 ? kRates[rate] : ""};
        std::string out = "[";
        for (const std::string& cell : cells) out += (out.size() > 1 ? "," : "") + JsonString(cell);
        std::cout << out << "]\n";
        when += step;
    }
    return 0;
}

int Usage() {
    std::cerr << "usage: zelt-expect template | selftest | last IMAGE | repeated IMAGE | list IMAGE | "
                 "view IMAGE NUMBER | journal IMAGE FIRST-SEEN STEP | put IMAGE SLOT A B NUMBER M1..M6\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "template" && argc == 2) return CommandTemplate();
    if (command == "selftest" && argc == 2) return CommandSelftest();
    if (command == "put" && argc == 13) return CommandPut(argv[2], argv + 3);
    if ((command == "last" && argc == 3) || (command == "repeated" && argc == 3) || (command == "list" && argc == 3) ||
        (command == "view" && argc == 4) || (command == "journal" && argc == 5)) {
        const std::optional<Image> image = ReadImage(argv[2]);
        if (!image) {
            std::cerr << "zelt-expect: " << argv[2] << " is no archive image of "
                      << kSlots * kRecordBytes << " bytes\n";
            return 2;
        }
        if (command == "list") return CommandList(*image);
        if (command == "repeated") {
            std::map<std::uint16_t, int> slots;
            for (std::size_t slot = 0; slot < kSlots; ++slot)
                if (const std::uint16_t n = RecordAt(*image, slot).number; n != kEmpty) ++slots[n];
            for (const auto& [n, count] : slots)
                if (count > 1) std::cout << Number5(n) << '\n';
            return 0;
        }
        if (command == "last") {
            const auto last = LastTest(*image);
            if (!last) return std::cerr << "zelt-expect: empty archive\n", 1;
            std::cout << Number5(last->second) << '\n';
            return 0;
        }
        if (command == "journal") {
            unsigned long firstSeen = 0, step = 0;
            if (!ParseUnsigned(argv[3], 10, 4102444800, firstSeen) || !ParseUnsigned(argv[4], 10, 86400, step))
                return Usage();
            return CommandJournal(*image, static_cast<long long>(firstSeen), static_cast<long long>(step));
        }
        unsigned long number = 0;
        if (!ParseUnsigned(argv[3], 10, 65534, number)) return Usage();
        return CommandView(*image, unsigned(number));
    }
    return Usage();
}
