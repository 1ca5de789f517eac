// The virtual apparatus: its archive, setup bytes, lid, high voltage, tests
// and the input reports it sends.  It has its own clock, advanced only by its
// caller, and a seeded random source, so a seed and a sequence of calls always
// give the same reports.
//
// Behaviour worth knowing (the apparatus's own choices):
//  - Setup byte A bits 3 and 7 belong to the apparatus; it keeps both set
//    (0x88) whatever a parameters command carries in them.  Power-up setup
//    bytes: A = 0xAA (3 measurements, 2.0 kV/s), B = 0x31 (1 minute interval,
//    100 kV, no delay, formula "( n-1 )").
//  - The parameters command (01 04 A B) is taken only while no test runs, and
//    only with 1 to 6 measurements, rate index 0 to 5 and interval 0 to 9;
//    otherwise it is ignored.
//  - START is ignored while the lid is open or a test runs; STOP is ignored
//    while no test runs.
//  - With the delay flag a test waits DelayMinutes before its first rise;
//    between measurements it waits the interval (none for interval 0).
//  - A test ended early (STOP, or the lid opened, which also switches the high
//    voltage off) is stored like a finished one when at least one measurement
//    was taken, its missing measurements 0xFFFF; with none taken nothing is
//    stored and its number is used again by the next test.
//  - A finished test goes into the slot after the last test's slot (2399
//    wrapping to 0) and gets the number after the last test's.  The last test
//    of a loaded archive is the one with the highest number.
//  - A stored test's final record goes out in ModelOptions::resultReports
//    more reports with ID 8 (high voltage off, ResultReports by default)
//    before the idle walk resumes.  With none, the final record reaches the
//    program only when the walk comes by its slot.
//  - While idle, each report carries three slots walking down the archive
//    (i, i-1, i-2, then i-3 ...; slot 0 is followed by 2399), starting at
//    power-up from the last test's slot, so its record comes first.  2400 is
//    a multiple of 3, so any 800 idle reports in a row carry every slot once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/apparatus_identity.h"
#include "sim/archive.h"
#include "sim/test_physics.h"

namespace sim {

using Report = std::array<std::uint8_t, apparatus::InputReportLength>;

inline constexpr unsigned DelayMinutes = 5;
inline constexpr unsigned ResultReports = 10;
inline constexpr std::uint8_t PowerUpSetupA = 0xAA;
inline constexpr std::uint8_t PowerUpSetupB = 0x31;

struct ModelOptions {
    double reportRateHz = 50;  // input reports per second of the caller's clock
    double speed = 1;          // seconds of the apparatus per second of the caller's clock
    // The same for the delay and the interval alone; 0: `speed`.  A demo can
    // skip the 5-minute delay while the voltage still rises in real time.
    double countdownSpeed = 0;
    std::uint64_t seed = 1;
    unsigned resultReports = ResultReports;  // reports with ID 8 after a test is stored
};

enum class Phase {
    Idle,      // no test runs: reports with ID 7 walk the archive
    Countdown, // a test waits: the delay before it, or the interval
    Rising,    // the high voltage is on and rises at the chosen rate
};

class ApparatusModel {
public:
    explicit ApparatusModel(const ModelOptions& options = {}, const ArchiveMemory& archive = {});

    // ---- Time ---------------------------------------------------------------
    // Moves the caller's clock on by `realMicros` and hands every input report
    // that falls due in that time to `onReport` (one per report period, the
    // apparatus advanced by one period before each).  Time short of a full
    // period is kept for the next call.
    template <class OnReport>
    void Run(std::uint64_t realMicros, OnReport&& onReport) {
        pendingMicros += realMicros;
        while (pendingMicros >= periodMicros) {
            pendingMicros -= periodMicros;
            AdvanceMicros(periodMicros);
            onReport(MakeReport());
        }
    }
    // Moves the apparatus on by `realMicros` of the caller's clock, scaled by
    // the speed, without producing reports.
    void AdvanceMicros(std::uint64_t realMicros);
    void Advance(std::uint32_t realMs) { AdvanceMicros(std::uint64_t(realMs) * 1000); }

    // The next input report: ID 8 while a test runs, otherwise ID 7 with the
    // next three slots of the archive walk (which this moves on).
    Report MakeReport();

    std::uint64_t ReportPeriodMicros() const { return periodMicros; }

    // ---- Front panel and commands ------------------------------------------
    void SetLidOpen(bool open);
    void PressStart();
    void PressStop();
    // An output report as it arrived (report ID first).
    void HandleOutputReport(const std::uint8_t* data, std::size_t length);

    // ---- State ----------------------------------------------------------------
    Phase CurrentPhase() const { return phase; }
    bool TestRunning() const { return phase != Phase::Idle; }
    bool LidOpen() const { return lidOpen; }
    bool HighVoltageOn() const { return phase == Phase::Rising; }
    TestParameters Setup() const { return setup; }
    std::uint16_t LastNumber() const { return lastNumber; }
    std::size_t LastSlot() const { return lastSlot; }
    std::uint16_t RunningNumber() const { return running.number; }
    std::size_t RunningSlot() const { return running.slot; }
    unsigned MeasurementsTaken() const { return running.taken; }
    unsigned Voltage() const;                // live, 0.01 kV
    unsigned CountdownSecondsLeft() const;   // whole seconds, rounded up
    std::size_t WalkSlot() const { return walkSlot; }  // first slot of the next report 7
    const ArchiveMemory& Archive() const { return archive; }
    std::uint64_t ClockMicros() const { return clockMicros; }

    // What happened since the last call, one line per event, for the console.
    std::vector<std::string> TakeEvents();

private:
    struct RunningTest {
        TestParameters parameters;
        std::uint16_t number = 0;
        std::size_t slot = 0;
        unsigned count = 0;  // measurements to take
        unsigned taken = 0;
        std::array<std::uint16_t, report::MeasurementCount> targets{};  // breakdown voltages
        std::array<std::uint16_t, report::MeasurementCount> values{};   // taken
    };

    void Step(std::uint64_t micros);  // the apparatus's own clock
    void BeginRise();
    void EndMeasurement();
    void EndTest(const char* why);
    Record RunningRecord() const;
    void Say(std::string line);

    ArchiveMemory archive;
    Rng rng;
    double speed;
    unsigned resultReports;
    double countdownFactor;  // countdown time per unit of the apparatus's clock
    std::uint64_t periodMicros;
    std::uint64_t pendingMicros = 0;
    double callerMicros = 0;        // the caller's clock, summed
    std::uint64_t clockMicros = 0;  // the apparatus's clock

    TestParameters setup{PowerUpSetupA, PowerUpSetupB};
    bool lidOpen = false;
    Phase phase = Phase::Idle;
    std::uint64_t phaseMicros = 0;  // countdown left, or time since the rise began
    std::uint16_t lastNumber = 0;
    std::size_t lastSlot = SlotCount - 1;
    std::size_t walkSlot = SlotCount - 1;
    RunningTest running;
    unsigned resultReportsLeft = 0;
    std::vector<std::string> events;
};

// "52,34" style: 0.01 kV counts as kilovolts with two decimals.
std::string FormatKilovolts(unsigned hundredths);

}  // namespace sim
