// Which row a record belongs to: one table of the cases that decide it.
#include <gtest/gtest.h>

#include "journal/journal_identity.h"
#include "tests/journal/journal_fixture.h"

namespace {

using journaltest::MakeRecord;
using Kind = RowDecision::Kind;
// Stands for a slot without a reading, so a gap can be written inside a value list, as in {E,
// 4000, E, 0}.
constexpr std::uint16_t E = report::EmptyMarker;

// Each case gives DecideRow the rows already kept, the apparatus and the record just seen. The
// same test is recognised by apparatus, parameters and a shared beginning of measurements: {5000}
// grows into {5000, 5100}, while {5000, 5101, 5200} does not continue {5000, 5100} and needs a row
// of its own.
TEST(JournalIdentityTest, ARecordContinuesItsTestOrStartsAnother) {
    // The measurements of running are the first two of finished, so the pair serves in both
    // directions: finished after running is an update, running after finished brings nothing new.
    const ArchiveRecord running = MakeRecord(7, {5000, 5100});
    const ArchiveRecord finished = MakeRecord(7, {5000, 5100, 5200, 5300, 5400, 5500});
    struct Case {
        const char* what;
        std::vector<KeptTest> kept;
        ApparatusIdentity apparatus;
        ArchiveRecord seen;
        Kind kind;
        std::size_t index;
    };
    // With an empty serial the product string has to tell two apparatuses apart; with a serial
    // present, a differing product string does not matter.
    const ApparatusIdentity one{"ZELT-12K", "SN1"}, noSerial{"ZELT-12K", ""};
    const Case cases[] = {
        {"nothing kept of the number", {}, one, running, Kind::Insert, 0},
        {"the running test's next measurement", {{one, MakeRecord(7, {5000})}}, one, running, Kind::Update, 0},
        {"the final record replaces the running one", {{one, running}}, one, finished, Kind::Update, 0},
        {"the identical record seen again", {{one, finished}}, one, finished, Kind::Nothing, 0},
        {"an earlier stage of a kept test", {{one, finished}}, one, running, Kind::Nothing, 0},
        {"other measurements: another test", {{one, finished}}, one, MakeRecord(7, {4000}), Kind::Insert, 0},
        {"a measurement changed: another test", {{one, running}}, one, MakeRecord(7, {5000, 5101, 5200}),
         Kind::Insert, 0},
        {"other parameters: another test", {{one, running}}, one, MakeRecord(7, {5000, 5100, 5200}, 0x8C),
         Kind::Insert, 0},
        {"the same content from another serial", {{one, running}}, {"ZELT-12K", "SN2"}, finished, Kind::Insert, 0},
        {"a serial wins over the product string", {{{"ZELT-12K rev. B", "SN1"}, running}}, one, finished,
         Kind::Update, 0},
        {"no serial: the product string tells", {{noSerial, running}}, {"ZELT-12M", ""}, finished, Kind::Insert, 0},
        {"no serial, same product, other content", {{noSerial, running}}, noSerial, MakeRecord(7, {900}),
         Kind::Insert, 0},
        {"no serial, same product, continued", {{noSerial, running}}, noSerial, finished, Kind::Update, 0},
        {"the newer of two tests is continued", {{one, finished}, {one, MakeRecord(7, {4000})}}, one,
         MakeRecord(7, {4000, 4100}), Kind::Update, 1},
        {"seen again among several", {{one, MakeRecord(7, {4000})}, {one, finished}}, one, MakeRecord(7, {4000}),
         Kind::Nothing, 0},
    };
    for (const Case& c : cases) {
        const RowDecision d = DecideRow(c.kept, c.apparatus, c.seen);
        EXPECT_EQ(d.kind, c.kind) << c.what;
        // The index names a kept row, so it has meaning for Update and Nothing alone. The 0 in the
        // Insert cases is filler and is not compared.
        if (c.kind != Kind::Insert) {
            EXPECT_EQ(d.index, c.index) << c.what;
        }
    }
}

TEST(JournalIdentityTest, OnlyANumberedRecordWithAMeasurementIsATest) {
    // Bytes of 0xFF make the big-endian test number 65535, the number of an empty slot.
    ArchiveRecord empty;
    empty.bytes.fill(0xFF);
    EXPECT_FALSE(IsJournalable(empty));
    EXPECT_FALSE(IsJournalable(MakeRecord(12, {})));             // a START stopped before its first measurement
    EXPECT_FALSE(IsJournalable(MakeRecord(65535, {5000})));      // the empty-slot number, whatever follows
    EXPECT_TRUE(IsJournalable(MakeRecord(65534, {5000})));
    EXPECT_TRUE(IsJournalable(MakeRecord(12, {E, E, 0})));       // a zero is a measurement
    // The count does not stop at the first gap: the empty slots are skipped, and 4000 and 0 give
    // 2.
    EXPECT_EQ(MeasurementsTaken(MakeRecord(12, {E, 4000, E, 0})), 2u);
}

}  // namespace
