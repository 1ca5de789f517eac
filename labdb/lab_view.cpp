/*
 * Reads the lab's tests from the server one page at a time and counts them. ReadLabPage joins
 * fixed SQL fragments, binds the filter, the start key and the limit as parameters, and turns each
 * result row into a LabRow through RowOf. CountLabTests shares the Where helper, so the count and
 * the pages follow the same filter. The caller carries the position between pages by passing the
 * last row's key.
 */
#include "labdb/lab_view.h"

#include <algorithm>
#include <array>

#include "labdb/values.h"

namespace labdb {
namespace {

// The station's name is a subquery per row of the page rather than a join,
// so the plan stays a walk down the view's index that stops after the page.
constexpr std::string_view kSelectRows =
    "SELECT t.station_id, (SELECT s.name FROM zelt_stations s WHERE s.station_id = t.station_id),"
    " t.local_id, t.apparatus, t.serial, t.test_number, t.record, t.first_seen, t.seen_from, t.last_changed,"
    " t.sample, t.note, t.object, t.method, t.operator, t.temperature_tenths, t.verdict, CAST(t.valid AS integer),"
    " t.station_change"
    " FROM zelt_tests t";
// A test without an object holds NULL here, and '=' is not true for NULL, so such tests show up
// only when no object filter is set.
constexpr std::string_view kOfObject = "t.object = ?";
// A row comparison, which the index on (first_seen, station_id, local_id)
// answers as one range.
constexpr std::string_view kAfterKey = "(t.first_seen, t.station_id, t.local_id) < (?, ?, ?)";
// Must name the same columns in the same order and direction as kAfterKey. After key (100, "b", 7)
// come 100/"b"/6, then 100/"a", then second 99; a mismatch would skip or repeat rows.
constexpr std::string_view kNewestFirst = " ORDER BY t.first_seen DESC, t.station_id DESC, t.local_id DESC LIMIT ?";

// One kind for each of the 19 columns of kSelectRows, in its order. RowOf reads by the same
// positions, so a column added or moved must change in all three places.
constexpr Column kRowColumns[] = {Column::Text,    Column::Text,    Column::Integer, Column::Text,    Column::Text,
                                  Column::Integer, Column::Bytes,   Column::Integer, Column::Integer, Column::Integer,
                                  Column::Text,    Column::Text,    Column::Text,    Column::Text,    Column::Text,
                                  Column::Integer, Column::Text,    Column::Integer, Column::Integer};

// The statement text for a filter and a start: only the fixed fragments
// above, every value a bound parameter.
std::string Where(const LabViewFilter& filter, bool afterKey) {
    std::string where;
    if (filter.object) where += std::string(" WHERE ") + std::string(kOfObject);
    if (afterKey) where += std::string(where.empty() ? " WHERE " : " AND ") + std::string(kAfterKey);
    return where;
}

lab::Conformity ConformityOf(const Value& value) {
    // Matches against ConformityText, so rewording those texts changes how stored rows read back;
    // a text that fits neither verdict counts as not judged.
    for (lab::Conformity verdict : {lab::Conformity::Conforms, lab::Conformity::DoesNotConform})
        if (TextOf(value) == lab::ConformityText(verdict)) return verdict;
    return lab::Conformity::NotJudged;
}

lab::Validity ValidityOf(const Value& value) {
    // NULL has to be set apart before the number is read, as 0 already means Invalid.
    if (!std::holds_alternative<std::int64_t>(value)) return lab::Validity::NotJudged;
    return IntegerOf(value) ? lab::Validity::Valid : lab::Validity::Invalid;
}

LabRow RowOf(const Row& row) {
    LabRow out;
    out.stationId = TextOf(row[0]);
    out.stationName = TextOf(row[1]);
    LabTest& test = out.test;
    test.localId = IntegerOf(row[2]);
    test.apparatus = TextOf(row[3]);
    test.serial = TextOf(row[4]);
    test.testNumber = std::uint16_t(IntegerOf(row[5]));
    // A stored record longer than 16 bytes is cut, and a shorter one or NULL leaves the remaining
    // bytes zero.
    if (const auto* bytes = std::get_if<Bytes>(&row[6]))
        std::copy_n(bytes->begin(), std::min(bytes->size(), test.record.size()), test.record.begin());
    test.firstSeen = IntegerOf(row[7]);
    test.seenFrom = std::uint8_t(IntegerOf(row[8]));
    test.lastChanged = IntegerOf(row[9]);
    test.sample = TextOf(row[10]);
    test.note = TextOf(row[11]);
    test.object = TextOf(row[12]);
    test.method = TextOf(row[13]);
    test.operatorName = TextOf(row[14]);
    test.temperatureTenths = OptionalInt32Of(row[15]);
    test.verdict = ConformityOf(row[16]);
    test.valid = ValidityOf(row[17]);
    test.change = IntegerOf(row[18]);
    return out;
}

}  // namespace

Status ReadLabPage(Connection& connection, const LabViewFilter& filter, const std::optional<LabViewKey>& after,
                   std::size_t limit, std::vector<LabRow>& rows) {
    rows.clear();
    if (limit == 0) return Status::Ok();
    const std::string sql = std::string(kSelectRows) + Where(filter, after.has_value()) + std::string(kNewestFirst);
    // Filled in the order of the '?' markers: object, the three key parts, limit. With both a
    // filter and a key that makes five.
    std::vector<Value> params;
    if (filter.object) params.emplace_back(*filter.object);
    if (after) {
        params.emplace_back(after->firstSeen);
        params.emplace_back(after->stationId);
        params.emplace_back(after->localId);
    }
    // The cap keeps a huge `limit` from turning negative in the signed parameter.
    params.emplace_back(std::int64_t(std::min<std::uint64_t>(limit, INT64_MAX)));
    // Read into a local first, so a failure midway leaves the caller's `rows` empty rather than
    // partly filled.
    std::vector<Row> read;
    const Status status = connection.Execute(sql, params, kRowColumns, &read);
    if (!status) return status;
    rows.reserve(read.size());
    for (const Row& row : read) rows.push_back(RowOf(row));
    return Status::Ok();
}

Status CountLabTests(Connection& connection, const LabViewFilter& filter, std::int64_t& count) {
    count = 0;
    // The alias t is needed by the fragment Where adds. No key is passed, so the count covers the
    // whole view, not what follows a page.
    const std::string sql = "SELECT count(*) FROM zelt_tests t" + Where(filter, false);
    std::vector<Value> params;
    if (filter.object) params.emplace_back(*filter.object);
    const Column one[] = {Column::Integer};
    std::vector<Row> rows;
    const Status status = connection.Execute(sql, params, one, &rows);
    if (status && !rows.empty()) count = IntegerOf(rows[0][0]);
    return status;
}

}  // namespace labdb
