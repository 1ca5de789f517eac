/*
 * Simulates the apparatus: time drives its measurements, buttons and output reports change its
 * state, and MakeReport produces what it sends. A test goes from Idle through an optional delay to
 * Rising, then alternates between intervals and rises until EndTest stores its record and returns
 * to Idle. AdvanceMicros scales the caller's time and Step spends it across these phases, possibly
 * several in one call. phaseMicros has two meanings: time left during a countdown, time elapsed
 * during a rise. Say collects a log line for the events on the way, which TakeEvents hands over.
 */
#include "sim/apparatus_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sim {

namespace {

constexpr std::uint64_t kMicrosPerSecond = 1'000'000;

// Numbers run from 0 to 0xFFFE and then start again at 0, so 0xFFFF is never given to a test.
std::uint16_t NextNumber(std::uint16_t n) { return n >= 0xFFFE ? 0 : std::uint16_t(n + 1); }

std::string Number(std::uint16_t n) {
    char text[8];
    std::snprintf(text, sizeof text, "%05u", unsigned(n));
    return text;
}

std::string Hex(std::uint8_t b) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", unsigned(b));
    return text;
}

std::string Describe(TestParameters p) {
    char text[128];
    std::snprintf(text, sizeof text, "%u measurement(s), %s kV/s, max %u kV, interval %u min, %s",
                  MeasurementCount(p), FormatKilovolts(RiseRate(p.RateIndex())).c_str(),
                  p.MaxVoltageKv(), p.IntervalMinutes(), p.Delay() ? "delay" : "no delay");
    return text;
}

}  // namespace

std::string FormatKilovolts(unsigned hundredths) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%02u", hundredths / 100, hundredths % 100);
    return text;
}

// Options that are zero or negative fall back to speed 1, countdown factor 1 and 50 reports a
// second, which is a period of 20000 microseconds. Step receives time already scaled by speed, so
// the countdown factor is divided by it: speed 2 with countdown speed 60 gives 30, and countdowns
// run 60 times the caller's time in all. The factor reads the member speed, which therefore has to
// be declared before it in the class.
ApparatusModel::ApparatusModel(const ModelOptions& options, const ArchiveMemory& initial)
    : archive(initial),
      rng(options.seed),
      speed(options.speed > 0 ? options.speed : 1),
      resultReports(options.resultReports),
      countdownFactor(options.countdownSpeed > 0 ? options.countdownSpeed / speed : 1),
      periodMicros(std::max<std::uint64_t>(
          1, std::uint64_t(std::llround(double(kMicrosPerSecond) /
                                        (options.reportRateHz > 0 ? options.reportRateHz : 50))))) {
    std::size_t slot = 0;
    std::uint16_t number = 0;
    if (archive.FindLastTest(slot, number)) {
        lastSlot = slot;
        lastNumber = number;
    }
    // The archive walk starts at the newest test and goes back from there.
    walkSlot = lastSlot;
}

void ApparatusModel::AdvanceMicros(std::uint64_t realMicros) {
    // The scaled clock is taken from the summed caller's time, so rounding
    // never accumulates over many small steps.
    callerMicros += double(realMicros);
    // Truncating the total keeps the fractions: at speed 0.5, steps of 1 microsecond bring the
    // clock to 0, 1, 1, 2. Truncating each step alone would leave it at 0.
    const auto target = std::uint64_t(callerMicros * speed);
    if (target > clockMicros) Step(target - clockMicros);
}

// Spends the time phase by phase. What remains once the test has ended is dropped, though the
// clock has already counted it.
void ApparatusModel::Step(std::uint64_t micros) {
    clockMicros += micros;
    while (micros > 0 && phase != Phase::Idle) {
        if (phase == Phase::Countdown) {
            // The countdown's remaining time in units of the model's clock: 60 s left at factor 30
            // lasts 2 s.
            const double untilRise = double(phaseMicros) / countdownFactor;
            if (double(micros) < untilRise) {
                const auto counted = std::uint64_t(std::llround(double(micros) * countdownFactor));
                // Rounding may count slightly more than is left; the minimum keeps the unsigned
                // value from wrapping.
                phaseMicros -= std::min(phaseMicros, counted);
                return;
            }
            // Rounded up, so a started microsecond belongs to the countdown and the rest goes to
            // the rise.
            micros -= std::min(micros, std::uint64_t(std::ceil(untilRise)));
            BeginRise();
            continue;
        }
        // Rising: the sample breaks down at its target or the rise stops at
        // the maximum voltage; either ends the measurement.
        const unsigned end = std::min<unsigned>(running.targets[running.taken],
                                                MaxVoltage(running.parameters));
        // Rounded up so that Voltage has reached the end value when the rise finishes. From 0 to
        // 1000 hundredths at 300 per second takes 3333334 microseconds; one less would still read
        // 999.
        const std::uint64_t riseMicros =
            (std::uint64_t(end) * kMicrosPerSecond + RiseRate(running.parameters.RateIndex()) - 1) /
            RiseRate(running.parameters.RateIndex());
        if (phaseMicros + micros < riseMicros) {
            phaseMicros += micros;
            return;
        }
        // Must come before EndMeasurement, which starts the next phase and overwrites phaseMicros.
        micros -= riseMicros - phaseMicros;
        EndMeasurement();
    }
}

unsigned ApparatusModel::Voltage() const {
    if (phase != Phase::Rising) return 0;
    const unsigned end =
        std::min<unsigned>(running.targets[running.taken], MaxVoltage(running.parameters));
    const std::uint64_t v =
        phaseMicros * RiseRate(running.parameters.RateIndex()) / kMicrosPerSecond;
    // Keeps the reading from passing the breakdown or maximum voltage that ends the rise.
    return unsigned(std::min<std::uint64_t>(v, end));
}

unsigned ApparatusModel::CountdownSecondsLeft() const {
    if (phase != Phase::Countdown) return 0;
    // Rounded up, so the display reaches 0 when the countdown is over and not during its last
    // second.
    return unsigned((phaseMicros + kMicrosPerSecond - 1) / kMicrosPerSecond);
}

void ApparatusModel::BeginRise() {
    phase = Phase::Rising;
    phaseMicros = 0;
    Say("measurement " + std::to_string(running.taken + 1) + " of " +
        std::to_string(running.count) + ": high voltage on, rising at " +
        FormatKilovolts(RiseRate(running.parameters.RateIndex())) + " kV/s");
}

// Stores the lower of target and maximum, then picks the next phase: the end of the test, an
// immediate rise, or an interval. A target equal to the maximum is logged as no breakdown.
void ApparatusModel::EndMeasurement() {
    const unsigned target = running.targets[running.taken];
    const unsigned max = MaxVoltage(running.parameters);
    const unsigned value = std::min(target, max);
    running.values[running.taken] = std::uint16_t(value);
    // Counted before the log line, so the text shows this measurement's number, and taken is
    // already the index of the next target.
    ++running.taken;
    Say("measurement " + std::to_string(running.taken) + " of " + std::to_string(running.count) +
        (target < max ? ": breakdown at " + FormatKilovolts(value) + " kV"
                      : ": no breakdown up to " + FormatKilovolts(value) + " kV") +
        ", high voltage off");
    if (running.taken == running.count) {
        EndTest("complete");
        return;
    }
    const unsigned minutes = running.parameters.IntervalMinutes();
    if (minutes == 0) {
        BeginRise();
        return;
    }
    phase = Phase::Countdown;
    phaseMicros = std::uint64_t(minutes) * 60 * kMicrosPerSecond;
    Say(std::string("interval ") + std::to_string(minutes) + ":00 before measurement " +
        std::to_string(running.taken + 1));
}

void ApparatusModel::EndTest(const char* why) {
    phase = Phase::Idle;
    phaseMicros = 0;
    const std::string test = "test " + Number(running.number);
    // Nothing is stored and lastSlot and lastNumber stay as they were, so the next START uses the
    // same number and slot again.
    if (running.taken == 0) {
        Say(test + " " + why + " before its first measurement: not stored");
        return;
    }
    // running is not cleared here: MakeReport goes on sending its number and record while
    // resultReportsLeft lasts.
    archive.SetSlot(running.slot, RunningRecord());
    resultReportsLeft = resultReports;
    lastSlot = running.slot;
    lastNumber = running.number;
    Say(test + " " + why + " with " + std::to_string(running.taken) + " of " +
        std::to_string(running.count) + " measurement(s): stored in slot " +
        std::to_string(running.slot));
}

Record ApparatusModel::RunningRecord() const {
    return MakeRecord(running.parameters, running.number, running.values.data(), running.taken);
}

void ApparatusModel::SetLidOpen(bool open) {
    if (open == lidOpen) return;
    lidOpen = open;
    Say(open ? "lid opened" : "lid closed");
    if (open && phase != Phase::Idle) {
        // Logged before EndTest, which sets the phase to Idle. The interrupted rise leaves no
        // value, since values are written in EndMeasurement.
        if (phase == Phase::Rising) Say("high voltage off");
        EndTest("ended by the open lid");
    }
}

void ApparatusModel::PressStart() {
    if (lidOpen) {
        Say("START ignored: the lid is open");
        return;
    }
    if (phase != Phase::Idle) {
        Say("START ignored: a test is running");
        return;
    }
    // Clears the values and targets of the previous test, and the next line ends the repeats of
    // its result.
    running = RunningTest{};
    resultReportsLeft = 0;
    running.parameters = setup;
    running.number = NextNumber(lastNumber);
    // After the last slot the archive goes on at slot 0, and storing there replaces the record it
    // held.
    running.slot = (lastSlot + 1) % SlotCount;
    running.count = MeasurementCount(setup);
    // One mean is drawn for the sample and the targets vary around it. They are fixed at the start
    // because Step and Voltage read the same target many times during a rise.
    const std::uint16_t mean = DrawSampleMean(rng);
    for (unsigned k = 0; k < running.count; ++k) running.targets[k] = DrawBreakdown(rng, mean);
    Say("START: test " + Number(running.number) + " in slot " + std::to_string(running.slot) +
        ", " + Describe(setup));
    if (setup.Delay()) {
        phase = Phase::Countdown;
        phaseMicros = std::uint64_t(DelayMinutes) * 60 * kMicrosPerSecond;
        Say("delay " + std::to_string(DelayMinutes) + ":00 before the first measurement");
    } else {
        BeginRise();
    }
}

void ApparatusModel::PressStop() {
    if (phase == Phase::Idle) {
        Say("STOP ignored: no test runs");
        return;
    }
    if (phase == Phase::Rising) Say("high voltage off");
    EndTest("stopped");
}

// Dispatches on the first two bytes. A parameter report needs four bytes; a shorter one matches no
// branch and ends in the log line at the bottom.
void ApparatusModel::HandleOutputReport(const std::uint8_t* data, std::size_t length) {
    if (length < 2) {
        Say("output report too short, ignored");
        return;
    }
    if (data[0] == report::IdSetParameters && data[1] == report::SetParametersTag && length >= 4) {
        const TestParameters wanted{data[2], data[3]};
        // Refusing changes during a test keeps the setup bytes in the reports equal to the
        // parameters the test runs with.
        if (phase != Phase::Idle) {
            Say("parameters " + Hex(wanted.setupA) + " " + Hex(wanted.setupB) +
                " ignored: a test is running");
            return;
        }
        if (!ParametersValid(wanted)) {
            Say("parameters " + Hex(wanted.setupA) + " " + Hex(wanted.setupB) +
                " ignored: outside the apparatus's ranges");
            return;
        }
        // The bits under OwnBitsMask belong to the apparatus: whatever was sent in them is
        // replaced by OwnBitsValue. The ranges were checked on the bytes as received.
        const TestParameters taken{
            std::uint8_t((wanted.setupA & ~OwnBitsMask) | OwnBitsValue), wanted.setupB};
        // Repeating the same parameters adds no log line.
        if (!(taken == setup))
            Say("parameters taken: A=" + Hex(taken.setupA) + " B=" + Hex(taken.setupB) + ", " +
                Describe(taken));
        setup = taken;
        return;
    }
    if (data[0] == report::IdStartStop && data[1] == report::CommandStart) {
        PressStart();
        return;
    }
    if (data[0] == report::IdStartStop && data[1] == report::CommandStop) {
        PressStop();
        return;
    }
    Say("output report " + Hex(data[0]) + " " + Hex(data[1]) + " not understood, ignored");
}

// Builds the next report and moves the model on: it uses up a result repeat, steps the archive
// walk or draws noise. Call it once for each report to be sent, not to look at the state.
Report ApparatusModel::MakeReport() {
    Report r{};
    r[report::OffStatus] = std::uint8_t((lidOpen ? report::StatusLidOpen : 0) |
                                        (HighVoltageOn() ? report::StatusHighVoltage : 0));
    r[report::OffSetupA] = setup.setupA;
    r[report::OffSetupB] = setup.setupB;
    // A stored test's record is sent a few times more before the archive
    // walk resumes, so its last measurement reaches the program.
    const bool showingResult = phase == Phase::Idle && resultReportsLeft > 0;
    if (showingResult) --resultReportsLeft;
    if (phase == Phase::Idle && !showingResult) {
        r[report::OffReportId] = report::IdIdle;
        report::WriteBigEndian(r.data(), report::OffTestNumber, lastNumber);
        // The address is the walk slot's byte offset in the archive, slot times record size.
        report::WriteLittleEndian(r.data(), report::OffArchiveAddress,
                                  std::uint16_t(walkSlot * RecordSize));
        std::size_t slot = walkSlot;
        // Three records go out per report, newest first, the walk slot's own at the front.
        for (std::size_t k = 0; k < 3; ++k) {
            const Record record = archive.Slot(slot);
            std::copy(record.begin(), record.end(),
                      r.begin() + std::ptrdiff_t(report::OffRecords + k * RecordSize));
            slot = report::PreviousSlot(unsigned(slot));
        }
        // Continues behind the three slots just sent. SlotCount is added before subtracting so the
        // unsigned value cannot wrap: from slot 1 the walk goes to SlotCount - 2.
        walkSlot = (walkSlot + SlotCount - 3) % SlotCount;
        return r;
    }
    // Also used for the repeats of a finished test; the phase is Idle then, so voltage and
    // countdown are reported as 0.
    r[report::OffReportId] = report::IdTesting;
    report::WriteBigEndian(r.data(), report::OffTestNumber, running.number);
    const unsigned voltage = Voltage();
    report::WriteLittleEndian(r.data(), report::OffVoltage, std::uint16_t(voltage));
    if (HighVoltageOn()) {
        // Leakage through the sample and the divider: about 6 µA per kV, a
        // little noise on top.
        const double current = voltage * 0.06 + rng.Normal(0, 1.5) + 2.0;
        // Noise can push a small current below zero, which would turn into a huge unsigned value
        // without the maximum. At 50 kV the voltage is 5000, giving about 300 plus the constant 2.
        // With the voltage off the field keeps its initial 0.
        report::WriteLittleEndian(r.data(), report::OffCurrent,
                                  std::uint16_t(std::lround(std::max(0.0, current))));
    }
    const unsigned left = CountdownSecondsLeft();
    // Minutes are capped at 31, seconds are not affected: 90 s left is sent as 1 and 30.
    r[report::OffCountdownMinutes] = std::uint8_t(std::min(left / 60, 31u));
    r[report::OffCountdownSeconds] = std::uint8_t(left % 60);
    report::WriteLittleEndian(r.data(), report::OffArchiveAddress,
                              std::uint16_t(running.slot * RecordSize));
    // Holds the measurements taken so far, so the receiver sees each value while the test still
    // runs.
    const Record record = RunningRecord();
    std::copy(record.begin(), record.end(), r.begin() + std::ptrdiff_t(report::OffRecords));
    return r;
}

// The log holds at most 1000 lines; at that size the oldest is dropped before the new one goes in.
void ApparatusModel::Say(std::string line) {
    // Nobody may be collecting them (a model driven by a test): keep the newest.
    if (events.size() >= 1000) events.erase(events.begin());
    events.push_back(std::move(line));
}

std::vector<std::string> ApparatusModel::TakeEvents() {
    std::vector<std::string> out;
    // The swap empties the log, so a line is handed over once.
    out.swap(events);
    return out;
}

}  // namespace sim
