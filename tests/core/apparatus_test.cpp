// The whole headless program against the virtual apparatus: the model's
// reports go through the virtual HID bus to the program, the program's output
// reports back to the model, in lock step on the virtual clock.
#include <cstdio>
#include <set>

#include "archive/statistics.h"
#include "dialog_fixture.h"
#include "sim/apparatus_model.h"
#include "sim/archive_generator.h"

namespace {

using namespace testing_support;

// Joins one or more apparatus models to the program through the virtual bus. A test attaches its
// models and then moves time with Run or RunUntil; the models stand still between those calls, so
// a test can click or change the lid at an exact point.
class ApparatusTest : public DialogTest {
protected:
    struct Attached {
        sim::ApparatusModel model;
        hidvirtual::DeviceId id = 0;
        // How many of the bus's recorded writes the model has taken. The record keeps earlier
        // writes, so without this index each would be delivered again on every step.
        std::size_t writesTaken = 0;
    };

    // The fixed seed makes equal arguments give equal archives, which the replug test needs when
    // it compares the two list sizes.
    static sim::ArchiveMemory Archive(unsigned count, unsigned startSlot) {
        sim::GeneratorOptions g;
        g.count = count;
        g.startSlot = startSlot;
        g.firstNumber = 500;
        g.emptySlots = 3;
        g.duplicates = 2;
        g.seed = 7;
        sim::ArchiveMemory archive;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(sim::GenerateArchive(g, archive).ok);
        return archive;
    }

    // At the default speed of 60, one apparatus minute passes in one second of Run time. The
    // returned reference stays valid when more apparatuses are attached, because the vector holds
    // pointers and growing it moves only those.
    Attached& Attach(const sim::ArchiveMemory& archive, double speed = 60,
                     unsigned resultReports = sim::ResultReports) {
        sim::ModelOptions o;
        o.speed = speed;
        o.seed = 3;
        o.resultReports = resultReports;
        apparatuses.push_back(std::make_unique<Attached>(Attached{sim::ApparatusModel(o, archive)}));
        apparatuses.back()->id = bus.Plug(ApparatusConfig());
        return *apparatuses.back();
    }

    // Lets `ms` pass: every 20 ms each apparatus sends a report and takes the
    // output reports written to it.  A report nobody has read yet is replaced
    // by the next one, so the program always sees the apparatus as it is.
    void Run(std::uint64_t ms) {
        // Time passes in whole steps of 20 ms, so a value that is not a multiple is rounded up:
        // Run(30) passes 40 ms.
        for (std::uint64_t t = 0; t < ms; t += 20) {
            for (auto& a : apparatuses) {
                // An unplugged apparatus stays in the list, but its model no longer advances.
                if (!bus.IsPlugged(a->id)) continue;
                // The model counts in microseconds, so 20000 is the same 20 ms step. At most one
                // report waits for each apparatus: while it is unread, further ones are not
                // queued.
                a->model.Run(20000, [&](const sim::Report& r) {
                    if (bus.QueuedInputCount(a->id) > 0) return;
                    bus.QueueInput(a->id, std::vector<std::uint8_t>(r.begin(), r.end()));
                });
            }
            // The order matters: reports are queued first, the program then gets its time to read
            // them and write, and its writes are handed over last. A write made in this step thus
            // reaches the model before the model's next reports.
            Advance(20);
            for (auto& a : apparatuses) {
                const auto& writes = bus.Writes(a->id);
                for (; a->writesTaken < writes.size(); ++a->writesTaken)
                    a->model.HandleOutputReport(writes[a->writesTaken].data(), writes[a->writesTaken].size());
            }
        }
    }

    // Runs until `done` holds or `limitMs` passed; true when it held.
    template <class Done>
    bool RunUntil(Done done, std::uint64_t limitMs) {
        // The condition is tested before each step, so one that already holds costs no time. The
        // test after the loop counts a condition met by the very last step.
        for (std::uint64_t t = 0; t < limitMs; t += 20) {
            if (done()) return true;
            Run(20);
        }
        return done();
    }

    // The list shows numbers with leading zeros, so 503 becomes "00503". The largest value, 65535,
    // still has five digits.
    static std::string Five(std::uint16_t n) {
        char text[8];
        std::snprintf(text, sizeof text, "%05u", unsigned(n));
        return text;
    }

    std::vector<std::unique_ptr<Attached>> apparatuses;
};

TEST_F(ApparatusTest, DownloadsTheWholeArchiveAndShowsTheLastTest) {
    const sim::ArchiveMemory archive = Archive(300, 2300);  // wraps past slot 2399
    Attached& a = Attach(archive);
    Run(1000);
    ASSERT_TRUE(dialog.connected);
    EXPECT_EQ(Status(0), "Испытательная техника");
    EXPECT_EQ(Status(2), "ЗЕЛТ-12К");

    ASSERT_TRUE(RunUntil([&] { return windows.ProgressPos(ids::Progress) == 100; }, 20000));
    // Empty slots count as received too, so the total is 2400 although only about 300 tests are
    // stored.
    EXPECT_EQ(dialog.archive.receivedCount, 2400u);
    for (std::size_t slot = 0; slot < sim::SlotCount; ++slot) {
        const sim::Record r = archive.Slot(slot);
        // Only filled slots are compared; what the program keeps for an empty one is not checked
        // here.
        if (sim::IsEmpty(r)) continue;
        ASSERT_TRUE(std::equal(r.begin(), r.end(), dialog.archive.slots[slot].bytes.begin())) << slot;
    }

    // Every number once; the first listed is the last test, whose slot the
    // walk starts from, and it is the one shown.
    const auto items = windows.ComboItemsUtf8(ids::TestList);
    std::set<std::string> distinct(items.begin(), items.end());
    // The generated archive contains duplicates, so a list that did not filter them would be
    // longer than the set.
    EXPECT_EQ(distinct.size(), items.size());
    std::size_t lastSlot = 0;
    std::uint16_t lastNumber = 0;
    ASSERT_TRUE(archive.FindLastTest(lastSlot, lastNumber));
    EXPECT_EQ(items.front(), Five(lastNumber));
    EXPECT_EQ(Text(ids::TestList), Five(lastNumber));

    const ArchiveRecord& shown = dialog.archive.slots[lastSlot];
    std::array<std::uint16_t, 6> values{};
    for (std::size_t k = 0; k < 6; ++k) values[k] = shown.Measurement(k);
    // The expected mean comes from the program's own function and its own received record, so this
    // checks what is displayed, not the formula.
    const TestStatistics s = ComputeStatistics(values, shown.Parameters().FormulaNN1());
    ASSERT_TRUE(s.computed);
    char mean[32];
    // The mean is in 0.01 kV: 5507 gives "55,07 кВ", and 950 gives " 9,50 кВ" with a leading
    // space.
    std::snprintf(mean, sizeof mean, "%2d,%02d кВ", s.mean / 100, s.mean % 100);
    EXPECT_EQ(Text(ids::Mean), mean);
    EXPECT_FALSE(Text(ids::Measurement0).empty());
    (void)a;
}

TEST_F(ApparatusTest, ParametersReachTheApparatusAndAreConfirmed) {
    Attached& a = Attach(Archive(20, 0));
    Run(1100);
    ASSERT_TRUE(dialog.connected);
    EXPECT_EQ(dialog.PendingParameters(), a.model.Setup());  // the panel follows the apparatus

    windows.Click(ids::Rate4);           // 4.0 kV/s
    windows.UpDownClick(ids::MaxVoltageUpDown, false);  // 90 kV
    const TestParameters wanted = dialog.PendingParameters();
    ASSERT_TRUE(dialog.parametersDirty);
    Run(1000);
    EXPECT_EQ(a.model.Setup(), wanted);
    // The model has the new setup by now, but the program learns of it from a later report, so a
    // few more steps are needed before the flag clears.
    Run(100);
    EXPECT_FALSE(dialog.parametersDirty);
    const auto sent = bus.Writes(a.id).size();
    Run(3000);
    EXPECT_EQ(bus.Writes(a.id).size(), sent);  // nothing more once confirmed
    EXPECT_EQ(Text(ids::MaxVoltageEdit), " 90 кВ");
}

TEST_F(ApparatusTest, ATestRunsFromStartToItsStoredRecord) {
    Attached& a = Attach(Archive(20, 0));
    Run(1100);
    a.model.SetLidOpen(true);
    // Two steps give a report with the new lid state time to reach the program before the click.
    Run(40);
    windows.Click(ids::Start);
    EXPECT_EQ(Status(0), "Открыта крышка");
    // Two seconds without a write show that the start was refused and not merely delayed.
    Run(2000);
    EXPECT_TRUE(bus.Writes(a.id).empty());
    EXPECT_FALSE(a.model.TestRunning());

    a.model.SetLidOpen(false);
    Run(40);
    windows.Click(ids::Start);
    ASSERT_TRUE(RunUntil([&] { return a.model.TestRunning(); }, 2000));
    // Read while the test runs, to be compared later with the number in the stored record.
    const std::uint16_t number = a.model.RunningNumber();
    ASSERT_TRUE(RunUntil([&] { return windows.Lamp() == "red"; }, 5000));
    EXPECT_EQ(Text(ids::TestList), Five(number));  // the running test is listed and shown
    ASSERT_TRUE(RunUntil([&] { return !Text(ids::Measurement0).empty(); }, 60000));  // first measurement

    ASSERT_TRUE(RunUntil([&] { return !a.model.TestRunning(); }, 120000));
    // These 20 steps let the reports that carry the final record arrive before the slots are
    // compared. The next test switches those reports off.
    Run(400);
    EXPECT_EQ(windows.Lamp(), "grey");
    const sim::Record stored = a.model.Archive().Slot(a.model.LastSlot());
    EXPECT_EQ(sim::RecordNumber(stored), number);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(),
                           dialog.archive.slots[a.model.LastSlot()].bytes.begin()));
    EXPECT_EQ(windows.ComboItemsUtf8(ids::TestList).back(), Five(number));
}

TEST_F(ApparatusTest, AFinalRecordThatComesOnlyThroughTheWalkIsShown) {
    // The last argument, 0, turns off the reports that repeat the final record after a test, so
    // the walk is the only way it can arrive.
    Attached& a = Attach(Archive(20, 0), 60, 0);
    Run(1100);
    windows.Click(ids::Start);
    ASSERT_TRUE(RunUntil([&] { return a.model.TestRunning(); }, 2000));
    const std::uint16_t number = a.model.RunningNumber();
    const unsigned count = sim::MeasurementCount(a.model.Setup());
    ASSERT_TRUE(RunUntil([&] { return !a.model.TestRunning(); }, 120000));
    ASSERT_EQ(a.model.MeasurementsTaken(), count);
    // The last report with ID 8 went out before the last measurement ended.
    const int last = ids::Measurement0 + int(count) - 1;
    // The field must still be blank here; otherwise the wait below would succeed at once and prove
    // nothing about the walk.
    EXPECT_EQ(Text(last), "");

    const sim::Record stored = a.model.Archive().Slot(a.model.LastSlot());
    ASSERT_TRUE(RunUntil([&] { return !Text(last).empty(); }, 20000));  // one walk at most
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(),
                           dialog.archive.slots[a.model.LastSlot()].bytes.begin()));
    EXPECT_EQ(Text(ids::TestList), Five(number));
    // Measurements are two-byte big-endian values from byte 4 on, so the last of six is at 4 + 2 *
    // 5 = 14.
    const std::uint16_t value = report::ReadBigEndian(stored.data(), 4 + 2 * (count - 1));
    char text[32];
    std::snprintf(text, sizeof text, "%2d,%02d кВ", value / 100, value % 100);
    EXPECT_EQ(Text(last), text);
    EXPECT_FALSE(Text(ids::Mean).empty());  // the statistics over all of them
}

TEST_F(ApparatusTest, StopEndsATest) {
    Attached& a = Attach(Archive(20, 0));
    Run(1100);
    windows.Click(ids::Start);
    // Waiting for the high voltage makes Stop interrupt a measurement in progress rather than a
    // test that is still about to begin.
    ASSERT_TRUE(RunUntil([&] { return a.model.HighVoltageOn(); }, 5000));
    windows.Click(ids::Stop);
    ASSERT_TRUE(RunUntil([&] { return !a.model.TestRunning(); }, 2000));
    Run(100);
    EXPECT_EQ(windows.Lamp(), "grey");
    const auto& writes = bus.Writes(a.id);
    // At least one write for Start and one for Stop; the last of them must be the stop command.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.back()[1], report::CommandStop);
}

TEST_F(ApparatusTest, UnplugAndReplugStartTheDownloadAfresh) {
    Attached& a = Attach(Archive(50, 100));
    ASSERT_TRUE(RunUntil([&] { return windows.ProgressPos(ids::Progress) == 100; }, 20000));
    const auto listed = windows.ComboItemsUtf8(ids::TestList).size();
    bus.Unplug(a.id);
    Run(1000);
    EXPECT_EQ(Status(0), "Поиск аппарата");
    EXPECT_EQ(windows.Lamp(), "grey");

    // The replugged apparatus is a new model with its own bus id but the same archive, so the list
    // should end up at the same length as before.
    Attached& b = Attach(Archive(50, 100));
    Run(1100);
    ASSERT_TRUE(dialog.connected);
    // A low value shows that the progress began again instead of staying at the 100 of the first
    // download.
    EXPECT_LT(windows.ProgressPos(ids::Progress), 10);
    ASSERT_TRUE(RunUntil([&] { return windows.ProgressPos(ids::Progress) == 100; }, 20000));
    EXPECT_EQ(windows.ComboItemsUtf8(ids::TestList).size(), listed);  // each number still once
    (void)b;
}

TEST_F(ApparatusTest, ForeignDevicesAndASecondApparatus) {
    hidvirtual::DeviceConfig mouse;
    mouse.vendorId = 0x046D;
    mouse.productId = 0xC077;
    mouse.product = u"Mouse";
    mouse.reportDescriptor = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x05, 0x09, 0x19, 0x01, 0x29, 0x03,
                              0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x75, 0x05,
                              0x95, 0x01, 0x81, 0x01, 0xC0};
    // Plugged directly and before the apparatuses, so the program meets a foreign device first. It
    // has no model, and Run leaves it alone.
    bus.Plug(mouse);
    Attached& first = Attach(Archive(10, 0));
    Attached& second = Attach(Archive(10, 500));
    Run(1100);
    ASSERT_TRUE(dialog.connected);
    EXPECT_EQ(bus.OpensOf(second.id), 0u);  // enumerated after the one taken
    windows.Click(ids::Start);
    ASSERT_TRUE(RunUntil([&] { return first.model.TestRunning(); }, 3000));
    // Checked only once the first apparatus is running, so the click has had its effect and went
    // to that one alone.
    EXPECT_FALSE(second.model.TestRunning());
}

}  // namespace
