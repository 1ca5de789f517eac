/*
 * Drives a journal through its whole path on real files: Open, SetApparatus, Note into a bounded
 * queue, Flush to the database, then LoadAll to see what was stored. Note compares a record with
 * what the journal already knows of the current apparatus, so these tests check the queue count as
 * well as the rows written. Sample and note are edited by row id, which exists only after a Flush.
 * The other cases cover settings, a full queue, text that is not UTF-8 and a journal that is
 * switched off.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "journal/journal.h"
#include "tests/journal/journal_fixture.h"
#include "tests/reliability/alloc_counter.h"

namespace {

using journaltest::MakeRecord;

class JournalStoreTest : public journaltest::TempFolder {
protected:
    // Sorts by apparatus, serial and number, so tests can index the result without relying on the
    // order LoadAll gives. A failed load is reported but doesn't stop the test, which is why
    // callers assert the size before they index.
    std::vector<JournalEntry> Load(Journal& j) {
        std::vector<JournalEntry> entries;
        EXPECT_EQ(j.LoadAll(entries), JournalStatus::Ok);
        std::sort(entries.begin(), entries.end(), [](const JournalEntry& a, const JournalEntry& b) {
            return std::tie(a.apparatus, a.serial, a.testNumber) < std::tie(b.apparatus, b.serial, b.testNumber);
        });
        return entries;
    }
};

TEST_F(JournalStoreTest, RowsGoThroughTheFileAndBackWithSampleAndNote) {
    const auto file = folder / "new" / "sub" / "journal.db";  // folders made on open
    // 65534 is the highest number used here that still counts as a test; 65535 is refused below
    // even with data.
    const ArchiveRecord a = MakeRecord(12, {1234, 1300, 0, 65534});
    const ArchiveRecord b = MakeRecord(65534, {700});
    {
        // The block destroys this journal before the file is opened again, so the rows checked
        // afterwards come from the file and not from memory.
        Journal j;
        const JournalOpenOutcome opened = j.Open(At(file), 1000);
        ASSERT_EQ(opened.status, JournalStatus::Ok) << opened.detail;
        j.Note(a, FirstSeenFrom::Archive, 1500);  // before SetApparatus: no apparatus to file it under
        EXPECT_EQ(j.Queued(), 0u);
        j.SetApparatus("ZELT-12K", "");
        j.Note(a, FirstSeenFrom::Archive, 1700000000);
        j.Note(ArchiveRecord{}, FirstSeenFrom::Archive, 1700000000);  // all zero: a record like any other
        ArchiveRecord empty;
        empty.bytes.fill(0xFF);
        j.Note(empty, FirstSeenFrom::Archive, 1700000000);  // an empty slot is no test
        j.Note(MakeRecord(65535, {700}), FirstSeenFrom::Archive, 1700000000);  // nor is number 65535 with data
        j.Note(MakeRecord(13, {}), FirstSeenFrom::Running, 1700000000);  // nor a START without a measurement
        j.SetApparatus("ZELT-12K", "SN 0042");
        j.Note(b, FirstSeenFrom::Running, 1700000005);
        const JournalFlushOutcome flushed = j.Flush(1700000006);
        EXPECT_EQ(flushed.status, JournalStatus::Ok);
        // Three of the seven notes count: number 12 and the all-zero record under the empty
        // serial, and 65534 under SN 0042. The first two were queued before the serial changed and
        // must still be filed under the one they were noted with.
        EXPECT_EQ(flushed.written, 3u);
        EXPECT_EQ(j.SetSampleAndNote(journaltest::IdOf(j, "ZELT-12K", "SN 0042", 65534), "Масло ГК, бак №3", "повтор\nзавтра"),
                  JournalStatus::Ok);
    }
    Journal j;
    ASSERT_EQ(j.Open(At(file), 2000).status, JournalStatus::Ok);
    const auto entries = Load(j);
    ASSERT_EQ(entries.size(), 3u);
    // The all-zero record has number 0 and an empty serial, so it sorts ahead of 12; SN 0042 comes
    // last.
    EXPECT_EQ(entries[0].testNumber, 0);
    EXPECT_EQ(entries[1].apparatus, "ZELT-12K");
    EXPECT_EQ(entries[1].serial, "");
    EXPECT_EQ(entries[1].testNumber, 12);
    EXPECT_EQ(entries[1].record.bytes, a.bytes);
    EXPECT_EQ(entries[1].firstSeen, 1700000000);
    // Both times are the one passed to Note, not the 1700000006 passed to Flush.
    EXPECT_EQ(entries[1].lastChanged, 1700000000);
    EXPECT_EQ(entries[1].seenFrom, FirstSeenFrom::Archive);
    EXPECT_EQ(entries[2].serial, "SN 0042");
    EXPECT_EQ(entries[2].record.bytes, b.bytes);
    EXPECT_EQ(entries[2].seenFrom, FirstSeenFrom::Running);
    EXPECT_EQ(entries[2].sample, "Масло ГК, бак №3");
    EXPECT_EQ(entries[2].note, "повтор\nзавтра");
}

TEST_F(JournalStoreTest, AChangedRecordUpdatesItsRowAndKeepsWhatTheUserAndTheFirstSightGave) {
    Journal j;
    ASSERT_EQ(j.Open(At(folder / "j.db"), 0).status, JournalStatus::Ok);
    j.SetApparatus("ZELT-12K", "");
    j.Note(MakeRecord(7, {4000}), FirstSeenFrom::Running, 100);
    ASSERT_EQ(j.Flush(101).written, 1u);
    ASSERT_EQ(j.SetSampleAndNote(journaltest::IdOf(j, "ZELT-12K", "", 7), "Трансформатор Т-2", "мутное"), JournalStatus::Ok);

    j.Note(MakeRecord(7, {4000}), FirstSeenFrom::Archive, 150);  // the same again: nothing queued
    EXPECT_EQ(j.Queued(), 0u);
    // Same number with a second value: the bytes differ, so it is queued, but it must update the
    // row of test 7 and not add another.
    const ArchiveRecord grown = MakeRecord(7, {4000, 4100});
    j.Note(grown, FirstSeenFrom::Archive, 200);
    const JournalFlushOutcome flushed = j.Flush(201);
    EXPECT_EQ(flushed.written, 1u);

    const auto entries = Load(j);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].record.bytes, grown.bytes);
    // Only the bytes and lastChanged move, to the Note time 200. The first time and source stay at
    // 100 and Running, although the change came from the archive.
    EXPECT_EQ(entries[0].firstSeen, 100);
    EXPECT_EQ(entries[0].lastChanged, 200);
    EXPECT_EQ(entries[0].seenFrom, FirstSeenFrom::Running);
    EXPECT_EQ(entries[0].sample, "Трансформатор Т-2");
    EXPECT_EQ(entries[0].note, "мутное");
}

TEST_F(JournalStoreTest, AnUnchangedRecordWritesNothing) {
    const auto file = folder / "j.db";
    Journal first, second;  // two instances on one file
    ASSERT_EQ(first.Open(At(file), 0).status, JournalStatus::Ok);
    ASSERT_EQ(second.Open(At(file), 0).status, JournalStatus::Ok);
    first.SetApparatus("ZELT-12K", "");
    second.SetApparatus("ZELT-12K", "");  // before the first writes: its copy is empty
    first.Note(MakeRecord(3, {5000}), FirstSeenFrom::Archive, 10);
    ASSERT_EQ(first.Flush(11).written, 1u);

    // The second instance queues the record, but the row already holds it.
    second.Note(MakeRecord(3, {5000}), FirstSeenFrom::Running, 20);
    // Queueing is decided from the instance's own copy, loaded before the other one wrote; Flush
    // compares with the row itself, so it finds nothing to write.
    EXPECT_EQ(second.Queued(), 1u);
    EXPECT_EQ(second.Flush(21).written, 0u);
    // A journal opened later knows the stored records: nothing is queued.
    Journal third;
    ASSERT_EQ(third.Open(At(file), 0).status, JournalStatus::Ok);
    third.SetApparatus("ZELT-12K", "");
    third.Note(MakeRecord(3, {5000}), FirstSeenFrom::Archive, 30);
    EXPECT_EQ(third.Queued(), 0u);

    const auto entries = Load(third);
    ASSERT_EQ(entries.size(), 1u);
    // Still time 10 and Archive: the second instance's 20 and Running must not reach a row whose
    // bytes did not change.
    EXPECT_EQ(entries[0].lastChanged, 10);
    EXPECT_EQ(entries[0].seenFrom, FirstSeenFrom::Archive);
}

TEST_F(JournalStoreTest, AFullQueueDropsAndCountsAndTheDroppedAreNotedAgain) {
    Journal j;
    ASSERT_EQ(j.Open(At(folder / "j.db"), 0).status, JournalStatus::Ok);
    j.SetApparatus("ZELT-12K", "");
    const std::size_t extra = 10;
    // Each number is distinct, so every record needs its own place in the queue. The 16-bit cast
    // keeps them distinct, and clear of 65535, only while the capacity plus ten stays within that
    // range.
    for (std::size_t n = 0; n < Journal::kQueueCapacity + extra; ++n)
        j.Note(MakeRecord(std::uint16_t(n), {1000}), FirstSeenFrom::Archive, 5);
    EXPECT_EQ(j.Queued(), Journal::kQueueCapacity);
    EXPECT_EQ(j.Dropped(), extra);
    const JournalFlushOutcome flushed = j.Flush(6);
    EXPECT_EQ(flushed.written, Journal::kQueueCapacity);
    EXPECT_EQ(flushed.dropped, extra);

    // The next archive walk brings every record again: only the dropped are queued.
    for (std::size_t n = 0; n < Journal::kQueueCapacity + extra; ++n)
        j.Note(MakeRecord(std::uint16_t(n), {1000}), FirstSeenFrom::Archive, 7);
    // A dropped record must not be remembered as known, or this second walk would skip it and it
    // would never be stored.
    EXPECT_EQ(j.Queued(), extra);
    EXPECT_EQ(j.Flush(8).written, extra);
    std::vector<JournalEntry> entries;
    ASSERT_EQ(j.LoadAll(entries), JournalStatus::Ok);
    EXPECT_EQ(entries.size(), Journal::kQueueCapacity + extra);
}

TEST_F(JournalStoreTest, NoteAllocatesNothing) {
    Journal j;
    ASSERT_EQ(j.Open(At(folder / "j.db"), 0).status, JournalStatus::Ok);
    j.SetApparatus("ZELT-12K", "SN 1");
    // One note and flush come before the count, so allocations made on first use fall outside the
    // measured span.
    j.Note(MakeRecord(1, {100}), FirstSeenFrom::Archive, 1);
    ASSERT_EQ(j.Flush(2).written, 1u);

    const auto before = alloccount::Now();
    // The value goes 100, 101, 100 over the rounds, so a number's record differs from the one
    // before it; number 1 starts out equal to its stored row.
    for (int round = 0; round < 3; ++round)  // new, changed, unchanged, and a full queue
        for (std::uint32_t n = 0; n < 3000; ++n)
            j.Note(MakeRecord(std::uint16_t(n), {std::uint16_t(100 + round % 2)}), FirstSeenFrom::Archive, 3);
    const auto after = alloccount::Now();
    // Proves the loop really overfilled the queue; without a drop the full-queue path would go
    // unmeasured.
    EXPECT_GT(j.Dropped(), 0u);
    EXPECT_EQ(after.allocations - before.allocations, 0u);
}

TEST_F(JournalStoreTest, EditsNameOneTestAndTakeOnlyUtf8) {
    Journal j;
    ASSERT_EQ(j.Open(At(folder / "j.db"), 0).status, JournalStatus::Ok);
    j.SetApparatus("ZELT-12K", "");
    j.Note(MakeRecord(9, {100}), FirstSeenFrom::Archive, 1);
    j.Flush(2);
    EXPECT_EQ(j.SetSampleAndNote(journaltest::IdOf(j, "ZELT-12K", "", 10), "x", ""), JournalStatus::NotFound);
    // The same number under another serial is another test, so it must not reach the row of number
    // 9.
    EXPECT_EQ(j.SetSampleAndNote(journaltest::IdOf(j, "ZELT-12K", "other", 9), "x", ""), JournalStatus::NotFound);
    // These two bytes are a long form of the slash, which UTF-8 allows only as a single byte.
    EXPECT_EQ(j.SetSampleAndNote(journaltest::IdOf(j, "ZELT-12K", "", 9), "\xC0\xAF", ""), JournalStatus::InvalidText);  // overlong
    // The sample is valid here, so the refusal shows that the note is checked too.
    EXPECT_EQ(j.SetSampleAndNote(journaltest::IdOf(j, "ZELT-12K", "", 9), "ok", "\xED\xA0\x80"), JournalStatus::InvalidText);  // surrogate
    EXPECT_EQ(j.SetSampleAndNote(journaltest::IdOf(j, "ZELT-12K", "", 9), "ok", "\xD0"), JournalStatus::InvalidText);  // cut short
    // A long sample must come back uncut, and the note holds a four-byte character.
    EXPECT_EQ(j.SetSampleAndNote(journaltest::IdOf(j, "ZELT-12K", "", 9), std::string(10000, 'A'), "🙂"), JournalStatus::Ok);
    const auto entries = Load(j);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].sample.size(), 10000u);
    EXPECT_EQ(entries[0].note, "🙂");
}

TEST_F(JournalStoreTest, SettingsAreKeptAcrossOpeningsAndAnEarlierJournalOpensWithNone) {
    const auto file = folder / "j.db";
    {
        Journal j;  // a journal as an earlier version left it: rows, no settings
        ASSERT_EQ(j.Open(At(file), 0).status, JournalStatus::Ok);
        j.SetApparatus("ZELT-12K", "");
        j.Note(MakeRecord(9, {100}), FirstSeenFrom::Archive, 1);
        ASSERT_EQ(j.Flush(2).status, JournalStatus::Ok);
    }
    std::string value = "untouched";
    {
        Journal j;
        ASSERT_EQ(j.Open(At(file), 3).status, JournalStatus::Ok);
        EXPECT_EQ(j.ReadSetting("protocol.norm", value), JournalStatus::NotFound);
        // A setting that is not found leaves the caller's string alone, so a default placed there
        // beforehand survives.
        EXPECT_EQ(value, "untouched");
        EXPECT_EQ(j.WriteSetting("protocol.norm", "30,0"), JournalStatus::Ok);
        EXPECT_EQ(j.WriteSetting("protocol.norm", "31,5"), JournalStatus::Ok);  // replaces
        EXPECT_EQ(j.WriteSetting("results.folder", "C:\\Протоколы"), JournalStatus::Ok);
        // The refused write must leave the earlier folder in place, as the read after reopening
        // confirms.
        EXPECT_EQ(j.WriteSetting("results.folder", "\xD0"), JournalStatus::InvalidText);
    }
    Journal j;
    ASSERT_EQ(j.Open(At(file), 4).status, JournalStatus::Ok);
    ASSERT_EQ(j.ReadSetting("protocol.norm", value), JournalStatus::Ok);
    EXPECT_EQ(value, "31,5");
    ASSERT_EQ(j.ReadSetting("results.folder", value), JournalStatus::Ok);
    EXPECT_EQ(value, "C:\\Протоколы");
    EXPECT_EQ(Load(j).size(), 1u);  // the rows as they were

    // A journal that was never opened answers Off for settings, both reading and writing.
    Journal off;
    EXPECT_EQ(off.WriteSetting("protocol.norm", "1"), JournalStatus::Off);
    EXPECT_EQ(off.ReadSetting("protocol.norm", value), JournalStatus::Off);
}

TEST_F(JournalStoreTest, AnOffOrUnplacedJournalTakesNothingAndSaysSo) {
    Journal j;
    JournalLocation off;
    off.off = true;
    EXPECT_EQ(j.Open(off, 0).status, JournalStatus::Off);
    // Callers need not check the state first: with the journal off these calls do nothing, and
    // only Flush and LoadAll report it.
    j.SetApparatus("ZELT-12K", "");
    j.Note(MakeRecord(1, {100}), FirstSeenFrom::Archive, 1);
    EXPECT_EQ(j.Queued(), 0u);
    EXPECT_EQ(j.Flush(2).status, JournalStatus::Off);
    std::vector<JournalEntry> entries;
    EXPECT_EQ(j.LoadAll(entries), JournalStatus::Off);
    // A location left at its defaults gets a status of its own, distinct from Off, with a text to
    // show the user.
    EXPECT_EQ(j.Open(JournalLocation{}, 0).status, JournalStatus::NoLocation);
    EXPECT_FALSE(JournalStatusText(JournalStatus::NoLocation).empty());
    // Neither attempt to open may leave a file behind in the test's folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
