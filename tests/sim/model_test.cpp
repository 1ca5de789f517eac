// The virtual apparatus's behaviour, driven by its caller's clock.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sim/apparatus_model.h"

namespace {

using sim::ApparatusModel;
using sim::Report;

// The model's clock counts microseconds, so a step of 20'000 is 20 ms, the time of one report.
constexpr std::uint64_t Second = 1'000'000;

std::array<std::uint8_t, 64> Command(std::uint8_t id, std::uint8_t b1, std::uint8_t b2 = 0,
                                     std::uint8_t b3 = 0) {
    std::array<std::uint8_t, 64> r{};
    r[0] = id;
    r[1] = b1;
    r[2] = b2;
    r[3] = b3;
    return r;
}

// The model gives no answer to a command, so a refused setting shows only in Setup() or in the
// next report.
void SetParameters(ApparatusModel& m, std::uint8_t a, std::uint8_t b) {
    const auto r = Command(1, 4, a, b);
    m.HandleOutputReport(r.data(), r.size());
}

void Start(ApparatusModel& m) {
    const auto r = Command(2, 0x80);
    m.HandleOutputReport(r.data(), r.size());
}

// k counts from zero. A report carries archive records, and this reads the first of them, which
// during a test is the record being filled.
std::uint16_t Measurement(const Report& r, int k) {
    return report::ReadBigEndian(r.data(), report::OffRecords + report::RecOffMeasurements + 2 * k);
}

// An archive whose last test is number 5 in slot 4.
sim::ArchiveMemory SmallArchive() {
    sim::ArchiveMemory a;
    const std::uint16_t values[] = {5000, 5100};
    // Number n lies in slot n - 1, so the next test must become number 6 in slot 5, the values the
    // tests below expect.
    for (std::uint16_t n = 1; n <= 5; ++n)
        a.SetSlot(n - 1, sim::MakeRecord({0x89, 0x31}, n, values, 2));
    return a;
}

// What a report shows: the phase as the program could tell it.
std::string Kind(const Report& r) {
    // The idle id is looked at first. "wait" takes in whatever else has the high voltage off: the
    // delay, the interval and the reports that show a finished record.
    if (r[0] == report::IdIdle) return "idle";
    if (r[report::OffStatus] & report::StatusHighVoltage) return "rise";
    return "wait";
}

TEST(ApparatusModel, TestRunsFromStartToTheStoredRecord) {
    sim::ModelOptions options;
    options.speed = 60;  // a minute a second
    ApparatusModel m(options, SmallArchive());
    // 2 measurements, 5 kV/s; interval 1 min, 70 kV, delay.
    SetParameters(m, 0x51, 0x41);
    // 0x51 with bits 3 and 7 (0x88) added gives 0xD9.
    ASSERT_EQ(m.Setup().setupA, 0xD9);  // the apparatus's own bits 3 and 7 set
    Start(m);

    std::vector<Report> reports;
    // One step of 20 ms yields about one report. The loop stops at the first report with id 7, or
    // after 3000 steps, a minute of clock time, so a test that hangs fails instead of running on.
    for (int i = 0; i < 60 * 50 && (reports.empty() || reports.back()[0] != 7); ++i)
        m.Run(20'000, [&](const Report& r) { reports.push_back(r); });
    ASSERT_EQ(reports.back()[0], report::IdIdle) << "the test never ended";

    std::vector<std::string> phases;
    std::vector<int> lengths;
    // Folds the reports into runs: lengths[i] counts the consecutive reports of phases[i], and the
    // checks below use these counts as indexes.
    for (const Report& r : reports) {
        if (phases.empty() || phases.back() != Kind(r)) {
            phases.push_back(Kind(r));
            lengths.push_back(0);
        }
        ++lengths.back();
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"wait", "rise", "wait", "rise", "wait", "idle"}));
    // After the last measurement the finished record goes out a few more
    // times, the high voltage off, before the archive walk resumes.
    EXPECT_EQ(lengths[4], int(sim::ResultReports));
    const sim::Record finished = m.Archive().Slot(5);
    // The loop stopped at the first idle report, so the one before it is the last to show the
    // finished record.
    const Report& result = reports[reports.size() - 2];
    EXPECT_TRUE(std::equal(finished.begin(), finished.end(), result.begin() + report::OffRecords));
    // Five minutes of delay and one of interval at 60 times speed, 50 reports
    // a second.
    EXPECT_NEAR(lengths[0], 250, 2);
    // At 60 times speed the one-minute interval lasts one second, 50 reports; the margin of 2
    // allows for reports that fall on a phase's edges.
    EXPECT_NEAR(lengths[2], 50, 2);

    std::uint16_t lastVoltage = 0;
    // The bound leaves out the last report, which is idle and has another id.
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        const Report& r = reports[i];
        SCOPED_TRACE(i);
        ASSERT_EQ(r[0], report::IdTesting);
        EXPECT_EQ(report::ReadBigEndian(r.data(), report::OffTestNumber), 6);
        // An archive address is the slot times the 16 bytes of a record: slot 5 gives 80.
        EXPECT_EQ(report::ReadLittleEndian(r.data(), report::OffArchiveAddress), 16 * 5);
        EXPECT_EQ(r[report::OffRecords + 0], 0xD9);
        EXPECT_EQ(r[report::OffRecords + 1], 0x41);
        EXPECT_EQ(report::ReadBigEndian(r.data(), report::OffRecords + 2), 6);
        // The test takes two measurements, so the other four places must keep 0xFFFF, the mark for
        // none taken.
        for (int k = 2; k < 6; ++k) EXPECT_EQ(Measurement(r, k), 0xFFFF);
        const std::uint16_t v = report::ReadLittleEndian(r.data(), report::OffVoltage);
        const std::uint16_t current = report::ReadLittleEndian(r.data(), report::OffCurrent);
        if (Kind(r) == "rise") {
            // The voltage may not fall within a rise. The branch for waits sets lastVoltage back
            // to 0, so the second rise is not compared with the end of the first.
            EXPECT_GE(v, lastVoltage);
            EXPECT_LE(v, 7000);
            EXPECT_GT(current, 0);
            lastVoltage = v;
        } else {
            EXPECT_EQ(v, 0);
            EXPECT_EQ(current, 0);
            EXPECT_LE(r[report::OffCountdownMinutes], 5);
            EXPECT_LE(r[report::OffCountdownSeconds], 59);
            lastVoltage = 0;
        }
    }
    // The first measurement shows from the end of the first rise on, the
    // second only in the stored record.
    const Report& interval = reports[std::size_t(lengths[0] + lengths[1])];
    // The index skips the delay and the first rise, so this is the first report of the interval.
    EXPECT_NE(Measurement(interval, 0), 0xFFFF);
    EXPECT_EQ(Measurement(interval, 1), 0xFFFF);
    // At 60 times speed a 20 ms step takes 1.2 seconds off the countdown, so the first interval
    // report may already show less than 60.
    const int left = interval[report::OffCountdownMinutes] * 60 + interval[report::OffCountdownSeconds];
    EXPECT_GE(left, 58);  // the one-minute interval has just begun
    EXPECT_LE(left, 60);

    const sim::Record stored = m.Archive().Slot(5);
    EXPECT_EQ(sim::RecordNumber(stored), 6);
    // In a record the measurements start at byte 4, two bytes each, high byte first. The stored
    // value has to be the one already shown during the interval.
    EXPECT_EQ(report::ReadBigEndian(stored.data(), 4), Measurement(interval, 0));
    for (int k = 0; k < 2; ++k) {
        const std::uint16_t v = report::ReadBigEndian(stored.data(), 4 + 2 * k);
        EXPECT_GT(v, 500);
        EXPECT_LE(v, 7000);
    }
    EXPECT_EQ(report::ReadBigEndian(stored.data(), 8), 0xFFFF);
    EXPECT_EQ(m.LastNumber(), 6);
    EXPECT_EQ(report::ReadBigEndian(reports.back().data(), report::OffTestNumber), 6);
}

// The phases of one whole test as the reports show them, with the number of
// reports of each.
std::vector<std::pair<std::string, int>> PhasesOfTest(const sim::ModelOptions& options) {
    ApparatusModel m(options, SmallArchive());
    SetParameters(m, 0x51, 0x41);  // 2 measurements, 5 kV/s; interval 1 min, 70 kV, delay
    Start(m);
    std::vector<std::pair<std::string, int>> phases;
    bool idle = false;
    // At most 20 minutes of clock time, well over the six minutes of waits at normal speed. If the
    // test does not end, the "idle" entry is missing and the caller's check for six phases fails.
    for (int i = 0; i < 20 * 60 * 50 && !idle; ++i) {
        m.Run(20'000, [&](const Report& r) {
            if (phases.empty() || phases.back().first != Kind(r)) phases.push_back({Kind(r), 0});
            ++phases.back().second;
            idle = r[0] == report::IdIdle;
        });
    }
    return phases;
}

TEST(ApparatusModel, CountdownSpeedShortensTheWaitsAlone) {
    sim::ModelOptions real;
    sim::ModelOptions quick;
    quick.countdownSpeed = 20;
    const auto slow = PhasesOfTest(real);
    const auto fast = PhasesOfTest(quick);
    ASSERT_EQ(slow.size(), 6u);
    ASSERT_EQ(fast.size(), 6u);
    for (std::size_t i = 0; i + 1 < slow.size(); ++i) EXPECT_EQ(fast[i].first, slow[i].first);
    // Five minutes of delay and one of interval at 50 reports a second...
    EXPECT_NEAR(slow[0].second, 300 * 50, 2);
    EXPECT_NEAR(slow[2].second, 60 * 50, 2);
    // ...take a twentieth of that, while each rise lasts as long as before.
    EXPECT_NEAR(fast[0].second, 15 * 50, 2);
    EXPECT_NEAR(fast[2].second, 3 * 50, 2);
    // Exact equality holds because both runs use the default seed and differ in countdownSpeed
    // alone; a rise that depended on it would change its count.
    EXPECT_EQ(fast[1].second, slow[1].second);
    EXPECT_EQ(fast[3].second, slow[3].second);
}

// A test ended early: stored when a measurement was taken, otherwise not.
struct EarlyEnd {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    bool byLid;          // the lid opened; otherwise STOP
    bool afterFirst;     // after the first measurement; otherwise during the delay
};

class ApparatusEarlyEnd : public ::testing::TestWithParam<EarlyEnd> {};

TEST_P(ApparatusEarlyEnd, StoresOnlyWhatWasMeasured) {
    const EarlyEnd c = GetParam();
    sim::ModelOptions options;
    options.speed = 600;
    ApparatusModel m(options, SmallArchive());
    // 0x41 brings the opening delay that the early stop has to fall into; 0x01 differs from it in
    // bit 6 alone.
    SetParameters(m, 0x52, c.afterFirst ? 0x01 : 0x41);  // 3 measurements, 5 kV/s, 1 min
    Start(m);
    ASSERT_TRUE(m.TestRunning());
    if (c.afterFirst) {
        while (m.MeasurementsTaken() == 0) m.AdvanceMicros(Second / 100);
    } else {
        // A tenth of a second at 600 times speed is one minute, well inside the five-minute delay.
        m.AdvanceMicros(Second / 10);
        ASSERT_EQ(m.CurrentPhase(), sim::Phase::Countdown);
    }
    // Taken before the stop, to show later that a test without measurements leaves its slot as it
    // was.
    const sim::Record before = m.Archive().Slot(5);
    if (c.byLid) {
        m.SetLidOpen(true);
    } else {
        const auto stop = Command(2, 0x04);
        m.HandleOutputReport(stop.data(), stop.size());
    }
    EXPECT_FALSE(m.TestRunning());
    // A stored test's record is shown a few more times first.
    if (c.afterFirst) {
        // Each MakeReport call uses up one of the result reports, so exactly this many must pass
        // before the idle one below.
        for (unsigned k = 0; k < sim::ResultReports; ++k) EXPECT_EQ(m.MakeReport()[0], report::IdTesting);
    }
    const Report r = m.MakeReport();
    EXPECT_EQ(r[0], report::IdIdle);
    // The lid is still open at this point and its bit stays in the status; after STOP no bit is
    // left.
    EXPECT_EQ(r[report::OffStatus], c.byLid ? report::StatusLidOpen : 0);

    if (c.afterFirst) {
        const sim::Record stored = m.Archive().Slot(5);
        EXPECT_EQ(sim::RecordNumber(stored), 6);
        EXPECT_NE(report::ReadBigEndian(stored.data(), 4), 0xFFFF);
        // 0xFFFF in the second place shows that the record was stored with just the one
        // measurement taken.
        EXPECT_EQ(report::ReadBigEndian(stored.data(), 6), 0xFFFF);
        EXPECT_EQ(m.LastNumber(), 6);
    } else {
        EXPECT_EQ(m.Archive().Slot(5), before);
        EXPECT_EQ(m.LastNumber(), 5);
        // A start is ignored while the lid is open, so it has to be closed before the next test.
        if (c.byLid) m.SetLidOpen(false);
        Start(m);
        EXPECT_EQ(m.RunningNumber(), 6) << "the unused number is used again";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApparatusEarlyEnd,
    ::testing::Values(EarlyEnd{"StopDuringDelay", false, false},
                      EarlyEnd{"StopAfterFirst", false, true},
                      EarlyEnd{"LidDuringDelay", true, false},
                      EarlyEnd{"LidAfterFirst", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApparatusModel, OpeningTheLidSwitchesTheHighVoltageOff) {
    ApparatusModel m;
    Start(m);
    m.AdvanceMicros(Second);
    // These two are fatal so that the checks after the lid opens cannot pass on a model whose
    // voltage was never on.
    ASSERT_TRUE(m.HighVoltageOn());
    ASSERT_GT(m.Voltage(), 0u);
    m.SetLidOpen(true);
    EXPECT_FALSE(m.HighVoltageOn());
    EXPECT_EQ(m.Voltage(), 0u);
}

TEST(ApparatusModel, StartWithTheLidOpenIsIgnored) {
    ApparatusModel m(sim::ModelOptions{}, SmallArchive());
    m.SetLidOpen(true);
    Start(m);
    // The start is tried both ways, by the command report and by the button on the apparatus; the
    // open lid must block both.
    m.PressStart();
    EXPECT_FALSE(m.TestRunning());
    const Report r = m.MakeReport();
    EXPECT_EQ(r[0], report::IdIdle);
    EXPECT_EQ(r[report::OffStatus], report::StatusLidOpen);
    m.SetLidOpen(false);
    Start(m);
    EXPECT_TRUE(m.TestRunning());
}

TEST(ApparatusModel, AnyEightHundredIdleReportsCarryEverySlotOnce) {
    sim::ArchiveMemory archive;
    // Fills every seventh slot, the last being 2394, with number s + 1000, so a record found in
    // the wrong place is noticed.
    for (std::uint16_t s = 0; s < 2400; s += 7) {
        const std::uint16_t v = std::uint16_t(3000 + s);
        archive.SetSlot(s, sim::MakeRecord({0x88, 0x00}, std::uint16_t(s + 1000), &v, 1));
    }
    ApparatusModel m(sim::ModelOptions{}, archive);
    // The walk starts at the last test (slot 2394, number 3394).
    Report first = m.MakeReport();
    EXPECT_EQ(report::ReadLittleEndian(first.data(), report::OffArchiveAddress), 16 * 2394);
    EXPECT_EQ(report::ReadBigEndian(first.data(), report::OffTestNumber), 3394);
    for (int i = 0; i < 123; ++i) m.MakeReport();  // start somewhere in the middle

    // Each report carries three records, so 800 reports cover the 2400 slots exactly once if the
    // walk neither skips nor repeats.
    std::vector<int> seen(2400, 0);
    bool wrapped = false;
    for (int i = 0; i < 800; ++i) {
        const Report r = m.MakeReport();
        ASSERT_EQ(r[0], report::IdIdle);
        const std::uint16_t address = report::ReadLittleEndian(r.data(), report::OffArchiveAddress);
        ASSERT_EQ(address % 16, 0);
        // The remainder check above makes the division exact, and the bound below must hold before
        // slot is used as an index into seen.
        unsigned slot = report::SlotOfAddress(address);
        ASSERT_LT(slot, 2400u);
        for (int k = 0; k < 3; ++k) {
            const sim::Record expected = archive.Slot(slot);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                                   r.begin() + report::OffRecords + 16 * k))
                << "slot " << slot;
            ++seen[slot];
            // The wrap lies inside a report only if slot 0 is its first or second record; as the
            // third, 2399 would open the next report. Here the walk goes down by three from 2394,
            // so slot 0 comes first.
            if (slot == 0 && k < 2) wrapped = true;
            slot = report::PreviousSlot(slot);
        }
    }
    for (int s = 0; s < 2400; ++s) EXPECT_EQ(seen[std::size_t(s)], 1) << "slot " << s;
    EXPECT_TRUE(wrapped) << "a report should carry slot 0 followed by 2399";
}

TEST(ApparatusModel, ParametersAreTakenOnlyWhileIdleAndWithinRange) {
    struct Case {
        std::uint8_t a, b;
        std::uint8_t expectA, expectB;
    };
    // 0x22 with 0x88 added gives 0xAA. The refused rows expect 0xAA and 0x31, the power-up values,
    // since each case has a new model. The low three bits of the first byte hold the measurement
    // count less one, so 6 means seven.
    const Case cases[] = {
        {0x22, 0xE5, 0xAA, 0xE5},  // own bits set by the apparatus
        {0xDD, 0x09, 0xDD, 0x09},  // own bits already set stay set
        {0x06, 0x31, 0xAA, 0x31},  // 7 measurements: ignored
        {0x60, 0x31, 0xAA, 0x31},  // rate index 6: ignored
        {0x22, 0x3A, 0xAA, 0x31},  // interval 10: ignored
    };
    for (const Case& c : cases) {
        ApparatusModel m;
        SetParameters(m, c.a, c.b);
        const Report r = m.MakeReport();
        EXPECT_EQ(r[report::OffSetupA], c.expectA) << std::hex << int(c.a);
        EXPECT_EQ(r[report::OffSetupB], c.expectB) << std::hex << int(c.b);
    }

    ApparatusModel m;
    Start(m);
    SetParameters(m, 0x10, 0x00);
    // The same command is sent twice: during a test it must change nothing, and after STOP it is
    // taken, 0x10 becoming 0x98 with the apparatus's own bits.
    EXPECT_EQ(m.Setup(), (TestParameters{sim::PowerUpSetupA, sim::PowerUpSetupB}));
    m.PressStop();
    SetParameters(m, 0x10, 0x00);
    EXPECT_EQ(m.Setup(), (TestParameters{0x98, 0x00}));
}

TEST(ApparatusModel, SameSeedAndClockGiveTheSameReports) {
    auto run = [](std::uint64_t seed) {
        sim::ModelOptions options;
        options.seed = seed;
        options.speed = 30;
        ApparatusModel m(options);
        std::vector<Report> out;
        Start(m);
        // Twenty seconds at 30 times speed cover ten minutes of waiting time, and the comparison
        // below takes in every byte of every report.
        m.Run(20 * Second, [&](const Report& r) { out.push_back(r); });
        return out;
    };
    EXPECT_EQ(run(7), run(7));
    // Another seed must change the reports; otherwise the equality above would hold even if the
    // seed were ignored.
    EXPECT_NE(run(7), run(8));
}

}  // namespace
