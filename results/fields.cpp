/*
 * Turns a journal entry into the texts and numbers that the exports print. FieldsOf does the
 * gathering: it works out local time, decodes the record's parameters, computes the statistics and
 * then the verdict, which depends on them. User texts go through SafeText, which first repairs the
 * UTF-8 with ValidUtf8 and then replaces control characters. The small formatters use integer
 * arithmetic, so no rounding or locale affects a figure.
 */
#include "results/fields.h"

#include <cstdio>
#include <iterator>

#include "protocol/window_texts.h"

namespace results {

namespace {


// The caption of the rate button the archive view shows for `index`.
std::string RateCaption(unsigned index) {
    if (index >= std::size(texts::kRateCaptions)) return {};
    return texts::kRateCaptions[index];
}

// Arguments a format does not use are ignored by snprintf, so one signature serves all callers;
// the result is cut at 63 characters.
std::string Printf(const char* format, int a, int b = 0, int c = 0, int d = 0, int e = 0,
                   int f = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c, d, e, f);
    return text;
}

}  // namespace

std::string Kilovolts(std::int32_t hundredths) {
    // For values of zero and up: 5105 splits into 51 and 05.
    return Printf("%d,%02d", int(hundredths / 100), int(hundredths % 100));
}

std::string KilovoltsNumber(std::int32_t hundredths) {
    return Printf("%d.%02d", int(hundredths / 100), int(hundredths % 100));
}

namespace {

std::string Tenths(std::int32_t tenths, char point) {
    // The sign is written apart because -3 / 10 is 0 and would lose it: -3 gives "-0,3". Widening
    // first lets the lowest 32-bit value be negated without overflow.
    const long long abs = tenths < 0 ? -static_cast<long long>(tenths) : tenths;
    char text[24];
    std::snprintf(text, sizeof text, "%s%lld%c%lld", tenths < 0 ? "-" : "", abs / 10, point, abs % 10);
    return text;
}

}  // namespace

std::string Celsius(std::int32_t tenths) { return Tenths(tenths, ','); }

std::string CelsiusNumber(std::int32_t tenths) { return Tenths(tenths, '.'); }

const char* FormulaText(bool formulaNN1) {
    return formulaNN1 ? texts::kFormulaNN1 : texts::kFormulaN1;
}

const char* YesNo(bool value) { return value ? texts::kYes : texts::kNo; }

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        // `min` is the smallest code point that needs the sequence's length; anything below it is
        // an overlong form and is refused.
        std::uint32_t min = 0, cp = 0;
        if (b0 < 0x80) length = 1, cp = b0;
        else if (b0 >= 0xC2 && b0 <= 0xDF) length = 2, cp = b0 & 0x1F, min = 0x80;
        else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3, cp = b0 & 0x0F, min = 0x800;
        else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4, cp = b0 & 0x07, min = 0x10000;
        bool ok = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; ok && k < length; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            ok = (b & 0xC0) == 0x80;
            cp = cp << 6 | (b & 0x3F);
        }
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";  // U+FFFD for the one byte that starts no valid sequence
            // Moves on by one byte only, so that a valid character right after a broken sequence
            // is kept: E2 82 41 gives two U+FFFD and then A.
            ++i;
        }
    }
    return out;
}

std::string SafeText(std::string_view text) {
    // The C1 test below relies on valid UTF-8: after C2 comes a byte from 80 to BF, so comparing
    // it with 9F is enough.
    std::string out = ValidUtf8(text);
    std::string safe;
    safe.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        const bool c0 = (b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F;
        // U+0080..U+009F: C2 80..C2 9F.
        const bool c1 = b == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) <= 0x9F;
        if (c0 || c1) {
            safe += "\xEF\xBF\xBD";
            i += c1 ? 1 : 0;
        } else {
            safe += out[i];
        }
    }
    return safe;
}

std::string CutToCodePoints(std::string_view text, std::size_t maxCodePoints) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes are not counted, so a cut falls on the start of a character: "абв"
        // with a limit of 2 gives "аб…", and with 3 it comes back whole.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count == maxCodePoints) return std::string(text.substr(0, i)) + "…";
        ++count;
    }
    return std::string(text);
}

TestFields FieldsOf(const JournalEntry& entry, const UtcOffset& utcOffset,
                    const std::optional<lab::Norm>& typedNorm) {
    TestFields f;
    f.number = entry.testNumber;
    f.number5 = Printf("%05d", int(entry.testNumber));

    // Whole minutes, so the local text and the stated offset agree.
    const std::int32_t offsetMinutes = utcOffset ? utcOffset(entry.firstSeen) / 60 : 0;
    CivilTime c;
    // A time that ToCivil cannot express leaves both texts empty, which the JSON writes as null.
    if (ToCivil(LocalSeconds(entry.firstSeen, std::int64_t(offsetMinutes) * 60), c)) {
        f.dateTime = Printf("%02d.%02d.%04d %02d:%02d:%02d", c.day, c.month, c.year, c.hour,
                            c.minute, c.second);
        // The sign is split off first: -210 minutes gives -03:30.
        const int abs = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
        f.isoDateTime = Printf("%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                               c.minute, c.second) +
                        Printf("%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', abs / 60, abs % 60);
    }
    f.apparatus = SafeText(entry.apparatus);
    if (!entry.serial.empty()) f.apparatus += ", зав. № " + SafeText(entry.serial);
    f.sample = SafeText(entry.sample);
    f.note = SafeText(entry.note);

    const TestParameters p = entry.record.Parameters();
    // The record holds the count less one.
    f.count = p.CountBits() + 1;
    f.intervalMinutes = p.IntervalMinutes();
    f.delay = p.Delay();
    f.rate = RateCaption(p.RateIndex());
    f.maxVoltageKv = p.MaxVoltageKv();
    f.formulaNN1 = p.FormulaNN1();

    std::array<std::uint16_t, report::MeasurementCount> values{};
    for (std::size_t k = 0; k < report::MeasurementCount; ++k) {
        values[k] = entry.record.Measurement(k);
        // An empty slot stays nullopt here, while `values` keeps the raw marker for the statistics
        // and the verdict.
        if (values[k] != report::EmptyMarker) f.measurements[k] = values[k];
    }
    f.statistics = ComputeStatistics(values, p.FormulaNN1());

    f.object = SafeText(entry.lab.object);
    f.method = SafeText(entry.lab.method);
    f.operatorName = SafeText(entry.lab.operatorName);
    f.temperatureTenths = entry.lab.temperatureTenths;
    f.verdict = VerdictOf(entry.lab, values, f.statistics, typedNorm);
    return f;
}

}  // namespace results
