// One journaled test as the exports show it: the window's texts and numbers
// of its parameters, measurements and statistics, its time as local text,
// and its user texts made safe to write anywhere (valid UTF-8).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "archive/statistics.h"
#include "journal/civil_time.h"
#include "journal/journal_entry.h"
#include "results/verdict.h"

namespace results {

// Seconds local time is ahead of UTC at a given Unix time.  Empty: UTC.  The
// program passes its window system's zone, the command-line tools the C
// library's, tests a fixed offset.
using UtcOffset = std::function<std::int32_t(std::int64_t unixSeconds)>;

struct TestFields {
    std::uint16_t number = 0;
    std::string number5;      // "01234", as the test list shows it
    std::string dateTime;     // local "01.05.2024 12:34:56"; empty when out of range
    std::string isoDateTime;  // "2024-05-01T12:34:56+03:00"; empty when out of range
    std::string apparatus;    // product, then ", зав. № SERIAL" when it has one; SafeText
    std::string sample;       // SafeText
    std::string note;         // SafeText
    unsigned count = 0;       // measurements set for the test
    unsigned intervalMinutes = 0;
    bool delay = false;
    std::string rate;         // the rate button's caption; empty for indexes 6 and 7
    unsigned maxVoltageKv = 0;
    bool formulaNN1 = false;
    std::array<std::optional<std::uint16_t>, 6> measurements;  // hundredths of a kV
    TestStatistics statistics;
    // The lab's part: names SafeText, empty when not assigned.
    std::string object;
    std::string method;
    std::string operatorName;
    std::optional<std::int32_t> temperatureTenths;  // tenths of a degree Celsius
    TestVerdict verdict;
};

// `typedNorm`: the norm typed for a protocol, judged by when neither the
// object nor the method has one.
TestFields FieldsOf(const JournalEntry& entry, const UtcOffset& utcOffset,
                    const std::optional<lab::Norm>& typedNorm = std::nullopt);

// Hundredths of a kilovolt with a decimal comma: "51,00".
std::string Kilovolts(std::int32_t hundredths);
// The same with a decimal point, as a JSON number: "51.00".
std::string KilovoltsNumber(std::int32_t hundredths);
// Tenths of a degree with a decimal comma: "21,5", "-0,3".
std::string Celsius(std::int32_t tenths);
// The same with a decimal point, as a JSON number: "21.5".
std::string CelsiusNumber(std::int32_t tenths);
// The archive view's text of the formula: "n( n-1 )" or "( n-1 )".
const char* FormulaText(bool formulaNN1);
// "да" or "нет", as the archive view shows the delay.
const char* YesNo(bool value);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// A text field as every export writes it: valid UTF-8 (ValidUtf8), and each
// control character other than tab, CR and LF (NUL among them, which would
// cut a text short, and DEL and the C1 controls U+0080..U+009F) replaced by
// U+FFFD.  Tabs and line breaks are left to each format's own rule.
std::string SafeText(std::string_view text);

// `text` cut after `maxCodePoints` code points (valid UTF-8 expected), with
// "…" appended when something was cut.
std::string CutToCodePoints(std::string_view text, std::size_t maxCodePoints);

// The journal's civil time, under the exports' names too.
using ::CivilTime;
using ::ToCivil;

}  // namespace results
