// The lab's registers and assignments on real journal files: objects and
// methods kept and refused as they must be, a test's object, method,
// operator and temperature read back by every path, the method found from a
// new test's parameters, the operator of new tests only, and a journal of
// the previous version upgraded with every row kept.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "journal/journal.h"
#include "journal/journal_lab_values.h"
#include "journal/journal_list.h"
#include "journal/journal_rows.h"
#include "tests/journal/journal_fixture.h"

namespace {

using journaltest::IdOf;
using journaltest::MakeRecord;
namespace fs = std::filesystem;

// A fixed time in seconds. The tests pass it in and add small offsets, so what is earlier or later
// does not depend on the clock.
constexpr std::int64_t kNow = 1767400000;

// The id stays 0, which makes SaveObject add a row; a saved object carries its id and is updated
// instead.
lab::LabObject Object(std::string name, std::optional<lab::Norm> norm = std::nullopt) {
    lab::LabObject o;
    o.name = std::move(name);
    o.norm = norm;
    return o;
}

// The two setup bytes are what a new test's record is compared with when its method is looked for.
lab::LabMethod Method(std::string name, std::uint8_t setupA, std::uint8_t setupB) {
    lab::LabMethod m;
    m.name = std::move(name);
    m.parameters = {setupA, setupB};
    return m;
}

// Gives each test a fresh, open journal in its own folder, with an apparatus already set so that
// noted records have an identity to be stored under.
class LabJournalTest : public journaltest::TempFolder {
protected:
    void SetUp() override {
        // The base creates the folder that the journal is opened in, so it has to run first.
        TempFolder::SetUp();
        ASSERT_EQ(journal.Open(At(folder / "journal.db"), kNow).status, JournalStatus::Ok);
        journal.SetApparatus("ZELT-12K", "SN1");
    }
    // Takes a record the whole way into the file, Note and then Flush, and returns its row id. All
    // such tests have the measurements 3000 and 3100, so calls must differ in number or parameters
    // to make separate rows.
    std::int64_t Journaled(std::uint16_t number, std::int64_t at, std::uint8_t setupA = 0x8D,
                           std::uint8_t setupB = 0x21) {
        journal.Note(MakeRecord(number, {3000, 3100}, setupA, setupB), FirstSeenFrom::Archive, at);
        EXPECT_EQ(journal.Flush(at).status, JournalStatus::Ok);
        return IdOf(journal, "ZELT-12K", "SN1", number);
    }
    // Reads the journal again through LoadAll, so a test compares what was stored and not what it
    // passed in. The checks here are non-fatal because gtest's fatal ones cannot be used in a
    // function that returns a value.
    lab::TestContext ContextOf(std::int64_t rowId) {
        std::vector<JournalEntry> entries;
        EXPECT_EQ(journal.LoadAll(entries), JournalStatus::Ok);
        for (const JournalEntry& e : entries)
            if (e.rowId == rowId) return e.lab;
        ADD_FAILURE() << "no row " << rowId;
        return {};
    }
    Journal journal;
};

// Objects and methods go through saving, updating and refusal, and the registers are read back at
// the end to show that the refused calls left no trace.
TEST_F(LabJournalTest, RegistersKeepWhatIsSavedAndRefuseWhatTheyMustNot) {
    lab::LabObject transformer = Object("  Т-1 ПС Северная\t", lab::Norm{3000, 5});
    transformer.kind = "трансформатор";
    transformer.place = "ПС Северная";
    transformer.serial = "12345";
    // 1100 tenths of a kilovolt are 110 kV.
    transformer.voltageClassTenthsKv = 1100;
    lab::LabObject reactor = Object("Реактор Р-3");
    ASSERT_EQ(journal.SaveObject(transformer, kNow), JournalStatus::Ok);
    ASSERT_EQ(journal.SaveObject(reactor, kNow + 1), JournalStatus::Ok);
    // SaveObject writes back into its argument: the trimmed name, the new id and the time of the
    // change. The comparisons below rely on this, since they match whole objects with the rows
    // loaded.
    EXPECT_EQ(transformer.name, "Т-1 ПС Северная");
    EXPECT_NE(transformer.id, 0);
    EXPECT_NE(transformer.id, reactor.id);
    EXPECT_EQ(transformer.lastChanged, kNow);

    lab::LabMethod method = Method("Своя методика 1", 0x8D, 0x21);
    method.validity = {8, 20};
    method.norm = lab::Norm{2500, std::nullopt};
    ASSERT_EQ(journal.SaveMethod(method, kNow), JournalStatus::Ok);

    // An update by id changes the row; retiring keeps it in the register.
    reactor.retired = true;
    // The reactor already has its id from the first save, so this changes its row and adds none.
    reactor.place = "склад";
    ASSERT_EQ(journal.SaveObject(reactor, kNow + 2), JournalStatus::Ok);
    std::vector<lab::LabObject> objects;
    ASSERT_EQ(journal.LoadObjects(objects), JournalStatus::Ok);
    EXPECT_EQ(objects, (std::vector<lab::LabObject>{reactor, transformer}));  // by name
    std::vector<lab::LabMethod> methods;
    ASSERT_EQ(journal.LoadMethods(methods), JournalStatus::Ok);
    EXPECT_EQ(methods, std::vector<lab::LabMethod>{method});

    // Each refused value leaves the register as it was.
    lab::LabObject kept = transformer;
    // The limits are tried one step outside: a norm of 0 and of 10001, a coefficient of 101. The
    // trimmed case shows that blanks are removed before names are compared. In the case that is
    // not UTF-8, 0xD0 opens a two-byte character whose second byte is absent.
    const struct {
        const char* what;
        lab::LabObject object;
        JournalStatus expected;
    } refused[] = {
        {"a name taken", Object("Реактор Р-3"), JournalStatus::NameTaken},
        {"a name taken, once trimmed", Object(" Реактор Р-3 "), JournalStatus::NameTaken},
        {"a name of blanks", Object(" \t "), JournalStatus::InvalidValue},
        {"a name not UTF-8", Object("Т\xD0"), JournalStatus::InvalidText},
        {"a norm of no voltage", Object("Н-1", lab::Norm{0, std::nullopt}), JournalStatus::InvalidValue},
        {"a norm above the apparatus", Object("Н-2", lab::Norm{10001, std::nullopt}), JournalStatus::InvalidValue},
        {"a coefficient over 100 %", Object("Н-3", lab::Norm{3000, 101}), JournalStatus::InvalidValue},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        // SaveObject takes its argument by reference and may change it, so each case works on a
        // copy. An id still 0 shows that no row was made.
        lab::LabObject o = c.object;
        EXPECT_EQ(journal.SaveObject(o, kNow), c.expected);
        EXPECT_EQ(o.id, 0);
    }
    // This copy carries the transformer's id, so the clash is met while updating a row, not while
    // adding one.
    kept.name = "Реактор Р-3";  // renamed onto another's name
    EXPECT_EQ(journal.SaveObject(kept, kNow), JournalStatus::NameTaken);
    lab::LabObject nowhere = Object("Нет такого");
    // An id that is not in the register is reported; it does not turn into a new row.
    nowhere.id = 999;
    EXPECT_EQ(journal.SaveObject(nowhere, kNow), JournalStatus::NotFound);
    // Names are unique among methods whatever their parameters: 0x8E instead of 0x8D does not make
    // this one acceptable.
    lab::LabMethod twin = Method("Своя методика 1", 0x8E, 0x21);
    EXPECT_EQ(journal.SaveMethod(twin, kNow), JournalStatus::NameTaken);
    twin = Method("Другая", 0x8E, 0x21);
    twin.validity.maxRangePercent = 150;
    EXPECT_EQ(journal.SaveMethod(twin, kNow), JournalStatus::InvalidValue);
    ASSERT_EQ(journal.LoadObjects(objects), JournalStatus::Ok);
    EXPECT_EQ(objects, (std::vector<lab::LabObject>{reactor, transformer}));
    ASSERT_EQ(journal.LoadMethods(methods), JournalStatus::Ok);
    EXPECT_EQ(methods, std::vector<lab::LabMethod>{method});
}

// The lab database's copies, taken in on a connection of their own beside
// the program's, as the push worker does.
TEST_F(LabJournalTest, TheLabsCopyIsTakenInByNameKeepingTheIdAndNeverOverALaterChange) {
    lab::LabObject transformer = Object("Т-1 ПС Северная", lab::Norm{3000, 5});
    lab::LabObject reactor = Object("Реактор Р-3");
    ASSERT_EQ(journal.SaveObject(transformer, kNow), JournalStatus::Ok);
    // Saved 100 seconds after the transformer, so the copies below can fall just before this time
    // (+99) and exactly on it (+100).
    ASSERT_EQ(journal.SaveObject(reactor, kNow + 100), JournalStatus::Ok);
    const std::int64_t row = Journaled(1, kNow);
    // The assignment refers to the transformer by id. It is there to show that taking in a copy
    // replaces the row's values and not the row.
    ASSERT_EQ(journal.Assign(row, {transformer.id, 0, "", std::nullopt}, kNow), JournalStatus::Ok);

    // A second connection to the same file. Its writes have to become visible through the
    // fixture's journal, and it must not create a file where there is none.
    Journal beside;
    ASSERT_EQ(beside.OpenExisting(At(folder / "journal.db"), kNow).status, JournalStatus::Ok);
    std::int64_t change = 0, before = 0;
    // The starting value for the loop, where a rise tells that the registers were written.
    ASSERT_EQ(beside.RegistersChange(before), JournalStatus::Ok);
    // The id is set to 0 because a copy is matched by name; the row keeps the id it has at the
    // station.
    const auto copy = [](lab::LabObject o, std::int64_t lastChanged, std::string place) {
        o.id = 0;
        o.place = std::move(place);
        o.lastChanged = lastChanged;
        return o;
    };
    lab::LabObject outOfRange = Object("Н-1", lab::Norm{0, std::nullopt});
    // A copy wins when its time is equal to or later than the row's: +99 against +100 is left out,
    // +100 against +100 is written. Leaving out an older copy is still Ok, so the written flag is
    // what tells the two apart. Unlike SaveObject, taking in does not trim: a name with blanks
    // around it is refused.
    const struct {
        const char* what;
        lab::LabObject copy;
        JournalStatus status;
        bool written;
    } cases[] = {
        {"a later copy replaces the row", copy(transformer, kNow + 50, "ПС Южная"), JournalStatus::Ok, true},
        {"an earlier copy leaves the station's", copy(reactor, kNow + 99, "склад"), JournalStatus::Ok, false},
        {"a copy of the same second replaces it", copy(reactor, kNow + 100, "цех 2"), JournalStatus::Ok, true},
        {"a name the station lacks is added", copy(Object("Р-9"), kNow, "ПС 9"), JournalStatus::Ok, true},
        {"blanks around another's name", copy(Object(" Реактор Р-3 "), kNow + 500, ""), JournalStatus::NameTaken,
         false},
        {"blanks around a free name", copy(Object("Р-10 "), kNow, ""), JournalStatus::InvalidValue, false},
        {"a value out of range", copy(outOfRange, kNow, ""), JournalStatus::InvalidValue, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as the opposite of what is expected, so a call that leaves the flag untouched
        // fails the check.
        bool written = !c.written;
        EXPECT_EQ(beside.TakeInObject(c.copy, written), c.status);
        EXPECT_EQ(written, c.written);
        ASSERT_EQ(beside.RegistersChange(change), JournalStatus::Ok);
        // The change value must rise for a written copy and stay for one left out or refused.
        // Taking it over as the new base keeps each case independent of those before it.
        EXPECT_EQ(change > before, c.written);
        before = change;
    }
    // The program's connection sees them; the ids stayed, and so did the assignment.
    std::vector<lab::LabObject> objects;
    ASSERT_EQ(journal.LoadObjects(objects), JournalStatus::Ok);
    // The transformer, the reactor and the added Р-9; the copies refused or left out added
    // nothing.
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0].name, "Р-9");
    EXPECT_EQ(objects[1].id, reactor.id);
    EXPECT_EQ(objects[1].place, "цех 2");
    // The row is the copy in every field but the id. That includes lastChanged, which stays the
    // copy's kNow + 50 and is not the time of taking it in.
    lab::LabObject taken = copy(transformer, kNow + 50, "ПС Южная");
    taken.id = transformer.id;
    EXPECT_EQ(objects[2], taken);
    EXPECT_EQ(ContextOf(row).object, transformer.name);

    // Methods follow the same rule: one second later is enough for the new setupB to replace the
    // old, and the method's id stays.
    lab::LabMethod method = Method("Своя методика 1", 0x8D, 0x21);
    ASSERT_EQ(journal.SaveMethod(method, kNow), JournalStatus::Ok);
    lab::LabMethod later = method;
    later.id = 0;
    later.parameters.setupB = 0x25;
    later.lastChanged = kNow + 1;
    bool written = false;
    EXPECT_EQ(beside.TakeInMethod(later, written), JournalStatus::Ok);
    EXPECT_TRUE(written);
    std::vector<lab::LabMethod> methods;
    ASSERT_EQ(journal.LoadMethods(methods), JournalStatus::Ok);
    later.id = method.id;
    EXPECT_EQ(methods, std::vector<lab::LabMethod>{later});

    // A journal renamed under the connection is not written through it.
    fs::rename(folder / "journal.db", folder / "renamed.db");
    EXPECT_EQ(beside.TakeInMethod(later, written), JournalStatus::Moved);
    EXPECT_FALSE(written);

    // Beside a journal that is not there, nothing is made.
    Journal nowhere;
    // The parent folder is absent too, and opening must not create it either.
    EXPECT_EQ(nowhere.OpenExisting(At(folder / "none" / "journal.db"), kNow).status, JournalStatus::NoFile);
    EXPECT_FALSE(fs::exists(folder / "none"));
}

// One full assignment is followed through LoadAll, the list behind the journal window and
// LoadTestsOf, then through a change of its object, a clearing and a series of refusals.
TEST_F(LabJournalTest, AnAssignmentIsReadBackByEveryPathAndKeptWhenItsObjectRetires) {
    lab::LabObject transformer = Object("Т-1", lab::Norm{3000, 5});
    ASSERT_EQ(journal.SaveObject(transformer, kNow), JournalStatus::Ok);
    lab::LabMethod method = Method("Своя", 0x10, 0x00);  // matches none of the tests below
    method.validity = {8, std::nullopt};
    method.norm = lab::Norm{2500, std::nullopt};
    ASSERT_EQ(journal.SaveMethod(method, kNow), JournalStatus::Ok);
    // The later test is stored first, so the order of rows is the reverse of the order in time,
    // and LoadTestsOf cannot pass by returning rows as they were added.
    const std::int64_t later = Journaled(20, kNow + 100), earlier = Journaled(10, kNow), other = Journaled(30, kNow);

    // 205 is 20.5 degrees in tenths. The blanks around the operator are trimmed, as the expected
    // context shows. An id of 0, as in the next assignment, means no object or no method.
    ASSERT_EQ(journal.Assign(later, {transformer.id, method.id, " Иванов И. И. ", 205}, kNow), JournalStatus::Ok);
    ASSERT_EQ(journal.Assign(earlier, {transformer.id, 0, "", -15}, kNow), JournalStatus::Ok);
    const lab::TestContext expected{"Т-1", lab::Norm{3000, 5}, "Своя", lab::Norm{2500, std::nullopt},
                                    {8, std::nullopt}, "Иванов И. И.", 205};
    EXPECT_EQ(ContextOf(later), expected);
    EXPECT_EQ(ContextOf(other), lab::TestContext{});

    // The page the journal window reads shows the same.
    JournalList list;
    ASSERT_TRUE(list.Open(journal, nullptr));
    list.Start("иванов", JournalColumn::FirstSeen, false);
    // Continue works in portions and returns false until the search is finished; the rows are read
    // after that. The lower-case query also shows that letter case does not matter for Cyrillic.
    while (!list.Continue(100)) {
    }
    ASSERT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.EntryAt(0)->lab, expected);

    // The object's tests, oldest first, also once it is retired and its norm changed.
    transformer.retired = true;
    // The norm is read from the object's row and not copied into the test, so this change shows up
    // in tests assigned earlier.
    transformer.norm = lab::Norm{3500, std::nullopt};
    ASSERT_EQ(journal.SaveObject(transformer, kNow + 5), JournalStatus::Ok);
    std::vector<JournalEntry> tests;
    ASSERT_EQ(journal.LoadTestsOf(transformer.id, tests), JournalStatus::Ok);
    ASSERT_EQ(tests.size(), 2u);
    EXPECT_EQ(tests[0].rowId, earlier);
    EXPECT_EQ(tests[1].rowId, later);
    EXPECT_EQ(tests[0].lab.temperatureTenths, -15);
    EXPECT_EQ(tests[1].lab.objectNorm, transformer.norm);

    // A whole new assignment replaces the old; refused ones change nothing.
    ASSERT_EQ(journal.Assign(earlier, {}, kNow), JournalStatus::Ok);
    EXPECT_EQ(ContextOf(earlier), lab::TestContext{});
    // All but the first case aim at the test that has a full assignment, so a partly applied
    // refusal would show in the last check. The temperatures are one tenth outside the range:
    // 150.1 and -50.1 degrees.
    const struct {
        const char* what;
        std::int64_t row;
        TestAssignment assignment;
        JournalStatus expected;
    } refused[] = {
        {"no such test", 9999, {transformer.id, 0, "", std::nullopt}, JournalStatus::NotFound},
        {"no such object", later, {9999, 0, "", std::nullopt}, JournalStatus::NotFound},
        {"no such method", later, {0, 9999, "", std::nullopt}, JournalStatus::NotFound},
        {"too hot", later, {0, 0, "", 1501}, JournalStatus::InvalidValue},
        {"too cold", later, {0, 0, "", -501}, JournalStatus::InvalidValue},
        {"an operator not UTF-8", later, {0, 0, "\xFF", std::nullopt}, JournalStatus::InvalidText},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(journal.Assign(c.row, c.assignment, kNow), c.expected);
    }
    // The object's norm is the one difference from the first expectation, and it comes from the
    // object's change, not from the refused assignments.
    lab::TestContext retired = expected;
    retired.objectNorm = transformer.norm;
    EXPECT_EQ(ContextOf(later), retired);
}

// The method is chosen when a test is first stored, from the methods in use at that time, and only
// if exactly one fits.
TEST_F(LabJournalTest, ANewTestGetsTheOneMethodRunWithItsParameters) {
    // 0x8D and 0x05 differ only in the apparatus's own bits (0x88).
    lab::LabMethod a = Method("А", 0x8D, 0x21), twin1 = Method("Б", 0x1E, 0x32), twin2 = Method("В", 0x9E, 0x32),
                   retired = Method("Г", 0x0F, 0x33), shadowed = Method("Д", 0x0F, 0x33);
    // Retired before it is first saved, so Д is the one method in use with 0x0F and 0x33.
    retired.retired = true;
    for (lab::LabMethod* m : {&a, &twin1, &twin2, &retired, &shadowed})
        ASSERT_EQ(journal.SaveMethod(*m, kNow), JournalStatus::Ok);
    // With the bits 0x88 left out, 0x8D becomes 0x05, so tests 1 and 2 both find А. The methods Б
    // and В have 0x1E and 0x9E, which both become 0x16, so test 4 fits two and gets none.
    const struct {
        std::uint16_t number;
        std::uint8_t setupA, setupB;
        const char* method;
    } cases[] = {
        {1, 0x8D, 0x21, "А"},
        {2, 0x05, 0x21, "А"},  // the apparatus's own bits are not compared
        {3, 0x8D, 0x22, ""},   // no method has these
        {4, 0x1E, 0x32, ""},   // two have them: which was meant is unknown
        {5, 0x0F, 0x33, "Д"},  // a retired method is not offered
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(ContextOf(Journaled(c.number, kNow, c.setupA, c.setupB)).method, c.method);
    }
    // A record continuing a test keeps the method it was first recorded with.
    a.retired = true;
    ASSERT_EQ(journal.SaveMethod(a, kNow), JournalStatus::Ok);
    journal.Note(MakeRecord(1, {3000, 3100, 3200}, 0x8D, 0x21), FirstSeenFrom::Archive, kNow + 1);
    ASSERT_EQ(journal.Flush(kNow + 1).written, 1u);
    EXPECT_EQ(ContextOf(IdOf(journal, "ZELT-12K", "SN1", 1)).method, "А");
}

// The operator belongs to the moment a record is noted, not to the moment it is flushed, and a
// test already stored keeps the one it has.
TEST_F(LabJournalTest, TheOperatorIsRecordedForTestsFirstSeenFromThenOn) {
    const std::int64_t before = Journaled(1, kNow);
    journal.SetOperator("  Иванов ");
    const std::int64_t first = Journaled(2, kNow + 10);
    journal.SetOperator("Петров");
    // Noted with Петров, flushed after the operator changed again.
    journal.Note(MakeRecord(3, {3000, 3100}), FirstSeenFrom::Running, kNow + 20);
    journal.Note(MakeRecord(2, {3000, 3100, 3300}), FirstSeenFrom::Running, kNow + 20);  // continues test 2
    // Cleared between Note and Flush: test 3 must still get Петров, and test 2 must keep Иванов
    // although its new record was noted under Петров.
    journal.SetOperator("");
    ASSERT_EQ(journal.Flush(kNow + 20).status, JournalStatus::Ok);
    const std::int64_t none = Journaled(4, kNow + 30);

    EXPECT_EQ(ContextOf(before).operatorName, "");
    EXPECT_EQ(ContextOf(first).operatorName, "Иванов");
    EXPECT_EQ(ContextOf(IdOf(journal, "ZELT-12K", "SN1", 3)).operatorName, "Петров");
    EXPECT_EQ(ContextOf(none).operatorName, "");
    // The assignments at +40 and +50 set the order of the names. Each comes once, the latest
    // recorded first: Иванов at +50, Сидоров at +40, Петров at +20.
    ASSERT_EQ(journal.Assign(before, {0, 0, "Сидоров", std::nullopt}, kNow + 40), JournalStatus::Ok);
    ASSERT_EQ(journal.Assign(none, {0, 0, "Иванов", std::nullopt}, kNow + 50), JournalStatus::Ok);
    std::vector<std::string> operators;
    ASSERT_EQ(journal.LoadOperators(operators), JournalStatus::Ok);
    EXPECT_EQ(operators, (std::vector<std::string>{"Иванов", "Сидоров", "Петров"}));

    // The in-memory search finds a test by its operator and its object.
    lab::LabObject object = Object("Т-7 ПС Южная");
    ASSERT_EQ(journal.SaveObject(object, kNow), JournalStatus::Ok);
    ASSERT_EQ(journal.Assign(first, {object.id, 0, "", std::nullopt}, kNow), JournalStatus::Ok);
    std::vector<JournalEntry> entries;
    ASSERT_EQ(journal.LoadAll(entries), JournalStatus::Ok);
    // The queries differ in case from the stored text, and сидор is just part of a name. The
    // search returns positions in entries, not row ids, so each has to be looked up there.
    for (const auto& [query, row] : {std::pair{"ЮЖНАЯ", first}, std::pair{"сидор", before}}) {
        std::vector<std::uint32_t> rows;
        SearchJournal(entries, query, {}, rows);
        ASSERT_EQ(rows.size(), 1u) << query;
        EXPECT_EQ(entries[rows[0]].rowId, row);
    }
}

// Both ends of a range are accepted and the next step outside is refused: -50.0 to 150.0 degrees
// and 0.1 to 1200 kV, both held in tenths. No temperature at all is also valid.
TEST(LabValues, RangesAsAccepted) {
    const struct {
        std::optional<std::int32_t> temperature;
        JournalStatus expected;
    } temperatures[] = {
        {std::nullopt, JournalStatus::Ok}, {-500, JournalStatus::Ok},          {1500, JournalStatus::Ok},
        {-501, JournalStatus::InvalidValue}, {1501, JournalStatus::InvalidValue},
    };
    for (const auto& c : temperatures) {
        TestAssignment a{0, 0, "", c.temperature};
        EXPECT_EQ(journal_lab::Check(a), c.expected) << c.temperature.value_or(0);
    }
    const struct {
        std::optional<std::int32_t> voltageClass;
        JournalStatus expected;
    } classes[] = {{1, JournalStatus::Ok}, {12000, JournalStatus::Ok}, {0, JournalStatus::InvalidValue},
                   {12001, JournalStatus::InvalidValue}};
    for (const auto& c : classes) {
        lab::LabObject o = Object("О");
        o.voltageClassTenthsKv = c.voltageClass;
        EXPECT_EQ(journal_lab::Check(o), c.expected) << *c.voltageClass;
    }
}

// The result is the number times ten to the power of decimals, with comma and point alike: 30,5
// gives 3050 with two decimals and 305 with one. Digits beyond the allowed decimals are refused,
// not rounded. A separator needs digits on both sides, a minus has to be allowed, and a value too
// large for 32 bits gives nothing.
TEST(LabValues, DecimalsAsTyped) {
    const struct {
        const char* text;
        int decimals;
        bool negative;
        std::optional<std::int32_t> expected;
    } cases[] = {
        {"30", 2, false, 3000},     {"30,5", 2, false, 3050},   {"30.25", 2, false, 3025},
        {"0,01", 2, false, 1},      {"30,255", 2, false, {}},   {"30,", 2, false, {}},
        {",5", 2, false, {}},       {"", 1, false, {}},         {"3 0", 1, false, {}},
        {"1e3", 1, false, {}},      {"-1,5", 1, true, -15},     {"-1,5", 1, false, {}},
        {"--1", 1, true, {}},       {"5", 0, false, 5},         {"5,0", 0, false, {}},
        {"99999999999", 0, false, {}}, {"30,5", 1, false, 305}, {"1,2.3", 2, false, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(journal_lab::ParseScaled(c.text, c.decimals, c.negative), c.expected) << c.text;
}

// A journal as the previous version made it: its own statements, as that
// version ran them (the version 2 table, the sort columns added, their
// indexes), with rows, texts and a setting.
void MakeVersion3(const fs::path& file) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    std::string sql =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE tests( id INTEGER PRIMARY KEY, apparatus TEXT NOT NULL, serial TEXT NOT NULL,"
        " test_number INTEGER NOT NULL CHECK(test_number BETWEEN 0 AND 65535),"
        " record BLOB NOT NULL CHECK(length(record) = 16), first_seen INTEGER NOT NULL,"
        " seen_from INTEGER NOT NULL, last_changed INTEGER NOT NULL, sample TEXT NOT NULL DEFAULT '',"
        " note TEXT NOT NULL DEFAULT '');"
        "CREATE INDEX tests_by_number ON tests(test_number);";
    // These columns are added by ALTER TABLE and not written into CREATE TABLE, so the file has
    // the same history as a journal that was itself upgraded.
    for (const char* column :
         {"sample_folded TEXT NOT NULL DEFAULT ''", "figure_count INTEGER NOT NULL DEFAULT 0",
          "figure_mean INTEGER NOT NULL DEFAULT -1", "figure_error INTEGER NOT NULL DEFAULT -1",
          "figure_coefficient INTEGER NOT NULL DEFAULT -1", "figure_max_voltage INTEGER NOT NULL DEFAULT 0",
          "figure_rate INTEGER NOT NULL DEFAULT 0"})
        sql += std::string("ALTER TABLE tests ADD COLUMN ") + column + ";";
    for (const char* index : {"first_seen, test_number", "sample_folded, test_number", "figure_count, test_number",
                              "figure_mean, test_number", "figure_error, test_number",
                              "figure_coefficient, test_number", "figure_max_voltage, test_number",
                              "figure_rate, test_number"}) {
        // The index name comes from the first column: "figure_max_voltage, test_number" is cut at
        // the comma and loses the seven characters of figure_, giving tests_by_max_voltage. For
        // sample_folded the name is tests_by_sample.
        std::string name = index;
        name = name.substr(0, name.find(','));
        if (name.rfind("figure_", 0) == 0) name = name.substr(7);
        if (name == "sample_folded") name = "sample";
        sql += "CREATE INDEX tests_by_" + name + " ON tests(" + index + ");";
    }
    // user_version is the schema number; the 3 is what makes the file an older journal and returns
    // in the name of its backup.
    sql += "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
           "INSERT INTO settings VALUES('norm', '30,0');"
           "PRAGMA application_id=1514951729; PRAGMA user_version=3;";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // Two parameters are used twice: ?3 is both first_seen and last_changed, ?4 both the sample
    // and its folded form. The fixed figures suit the record bound below: two measurements, 3000
    // and 3100, with the mean 3050.
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "INSERT INTO tests(apparatus, serial, test_number, record, first_seen, seen_from,"
                                 " last_changed, sample, note, sample_folded, figure_count, figure_mean)"
                                 " VALUES('ZELT-12K', 'SN1', ?1, ?2, ?3, 0, ?3, ?4, 'заметка', lower(?4), 2, 3050)",
                                 -1, &insert, nullptr),
              SQLITE_OK);
    for (int i = 0; i < 3; ++i) {
        const ArchiveRecord r = MakeRecord(std::uint16_t(10 + i), {3000, 3100});
        const std::string sample = "Проба " + std::to_string(i);
        sqlite3_bind_int(insert, 1, 10 + i);
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on the
        // loop's local record and string.
        sqlite3_bind_blob(insert, 2, r.bytes.data(), int(r.bytes.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, kNow + i);
        sqlite3_bind_text(insert, 4, sample.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        // A statement that has run must be reset before it can take new values.
        sqlite3_reset(insert);
    }
    // The statement goes first, because sqlite3_close refuses to close a connection that still has
    // one.
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

// Opens no journal of its own: the file has to be made in the old form before any Journal touches
// it.
class LabUpgradeTest : public journaltest::TempFolder {};

TEST_F(LabUpgradeTest, AJournalOfThePreviousVersionIsBackedUpAndUpgradedWithEveryRow) {
    const fs::path file = folder / "journal.db";
    MakeVersion3(file);
    std::vector<JournalEntry> before;
    {
        // Read where it is not upgraded: rows without the lab's part, no registers.
        Journal reading;
        // Reading must leave the file at version 3; the backup expected from Open below shows that
        // it did. The inner block ends this Journal's life before the upgrade begins.
        ASSERT_EQ(reading.OpenReadOnly(At(file)).status, JournalStatus::Ok);
        ASSERT_EQ(reading.LoadAll(before), JournalStatus::Ok);
        std::vector<lab::LabObject> objects;
        // A register that the old file does not have loads as an empty list, not as an error.
        EXPECT_EQ(reading.LoadObjects(objects), JournalStatus::Ok);
        EXPECT_TRUE(objects.empty());
    }
    ASSERT_EQ(before.size(), 3u);
    Journal journal;
    const JournalOpenOutcome opened = journal.Open(At(file), kNow);
    ASSERT_EQ(opened.status, JournalStatus::Ok) << opened.detail;
    EXPECT_EQ(opened.backup, file.string() + ".v3-backup");
    std::vector<JournalEntry> after;
    ASSERT_EQ(journal.LoadAll(after), JournalStatus::Ok);
    ASSERT_EQ(after.size(), before.size());
    // Rows are compared by position with those read before the upgrade, so their order has to
    // survive too. The lab's part must be empty, as nothing in the old file could fill it.
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].rowId, before[i].rowId);
        EXPECT_EQ(after[i].record.bytes, before[i].record.bytes);
        EXPECT_EQ(after[i].sample, before[i].sample);
        EXPECT_EQ(after[i].note, "заметка");
        EXPECT_EQ(after[i].firstSeen, before[i].firstSeen);
        EXPECT_EQ(after[i].lab, lab::TestContext{});
    }
    std::string norm;
    EXPECT_EQ(journal.ReadSetting("norm", norm), JournalStatus::Ok);
    EXPECT_EQ(norm, "30,0");
    // The upgraded journal takes the lab's part, and opens as current from then on.
    lab::LabObject object = Object("Т-1");
    ASSERT_EQ(journal.SaveObject(object, kNow), JournalStatus::Ok);
    ASSERT_EQ(journal.Assign(after[1].rowId, {object.id, 0, "Иванов", 200}, kNow), JournalStatus::Ok);
    // The journal is closed before another one opens the file, so what follows is read from the
    // file.
    journal.Close();
    Journal again;
    const JournalOpenOutcome reopened = again.Open(At(file), kNow);
    ASSERT_EQ(reopened.status, JournalStatus::Ok);
    // An empty backup path means that no upgrade took place this time.
    EXPECT_TRUE(reopened.backup.empty());
    std::vector<JournalEntry> tests;
    ASSERT_EQ(again.LoadTestsOf(object.id, tests), JournalStatus::Ok);
    ASSERT_EQ(tests.size(), 1u);
    EXPECT_EQ(tests[0].sample, before[1].sample);
    // The copy is the journal as it was.
    Journal backup;
    // Opened for reading only, so the copy is not itself upgraded by being looked at.
    ASSERT_EQ(backup.OpenReadOnly(At(opened.backup)).status, JournalStatus::Ok);
    std::vector<JournalEntry> kept;
    ASSERT_EQ(backup.LoadAll(kept), JournalStatus::Ok);
    EXPECT_EQ(kept.size(), 3u);
}

}  // namespace
