/*
 * Moves the two registers between a station and the tables zelt_objects and zelt_methods, and
 * decides by name which copy of a row wins. ExchangeRegisters runs the whole path: it reads both
 * tables, plans each register in memory, then pushes the winning local rows. Nothing is kept
 * between calls; the connection and the vectors come from the caller. Values are matched to
 * columns by position alone, so each statement, its column list and the code that fills or reads
 * its rows must change together.
 */
#include "labdb/lab_registers.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "labdb/values.h"

namespace labdb {
namespace {

// NULL comes without a type: the casts give the columns theirs.  The update
// runs only for a later change: at equal times the server's row stands.
constexpr std::string_view kUpsertObject =
    "INSERT INTO zelt_objects(name, kind, place, serial, voltage_class_tenths_kv, norm_min_mean_hundredths,"
    " norm_max_cv_percent, retired, last_changed, changed_by)"
    " VALUES(?, ?, ?, ?, CAST(? AS integer), CAST(? AS integer), CAST(? AS integer), CAST(? AS bigint) <> 0, ?, ?)"
    " ON CONFLICT (name) DO UPDATE SET"
    " kind = EXCLUDED.kind, place = EXCLUDED.place, serial = EXCLUDED.serial,"
    " voltage_class_tenths_kv = EXCLUDED.voltage_class_tenths_kv,"
    " norm_min_mean_hundredths = EXCLUDED.norm_min_mean_hundredths,"
    " norm_max_cv_percent = EXCLUDED.norm_max_cv_percent, retired = EXCLUDED.retired,"
    " last_changed = EXCLUDED.last_changed, changed_by = EXCLUDED.changed_by"
    " WHERE zelt_objects.last_changed < EXCLUDED.last_changed";

// The placeholders are filled in this order by PushMethods. The flag travels as an integer, and
// "<> 0" makes it the boolean the column wants. When the WHERE is false the row is left as it is
// without an error, so a push can succeed although the server kept its own copy.
constexpr std::string_view kUpsertMethod =
    "INSERT INTO zelt_methods(name, setup_a, setup_b, validity_max_cv_percent, validity_max_range_percent,"
    " norm_min_mean_hundredths, norm_max_cv_percent, retired, last_changed, changed_by)"
    " VALUES(?, ?, ?, CAST(? AS integer), CAST(? AS integer), CAST(? AS integer), CAST(? AS integer),"
    " CAST(? AS bigint) <> 0, ?, ?)"
    " ON CONFLICT (name) DO UPDATE SET"
    " setup_a = EXCLUDED.setup_a, setup_b = EXCLUDED.setup_b,"
    " validity_max_cv_percent = EXCLUDED.validity_max_cv_percent,"
    " validity_max_range_percent = EXCLUDED.validity_max_range_percent,"
    " norm_min_mean_hundredths = EXCLUDED.norm_min_mean_hundredths,"
    " norm_max_cv_percent = EXCLUDED.norm_max_cv_percent, retired = EXCLUDED.retired,"
    " last_changed = EXCLUDED.last_changed, changed_by = EXCLUDED.changed_by"
    " WHERE zelt_methods.last_changed < EXCLUDED.last_changed";

// The comparison is strict: asking from 100 leaves out a row changed at exactly 100. The cast lets
// the boolean be fetched as an integer column.
constexpr std::string_view kObjectsSince =
    "SELECT name, kind, place, serial, voltage_class_tenths_kv, norm_min_mean_hundredths, norm_max_cv_percent,"
    " CAST(retired AS integer), last_changed FROM zelt_objects WHERE last_changed > ? ORDER BY last_changed, name";
// One entry for each selected column of kObjectsSince, in its order: four texts, then five
// integers, the fourth of which is the retired flag after its cast.
constexpr Column kObjectColumns[] = {Column::Text,    Column::Text,    Column::Text,    Column::Text,   Column::Integer,
                                     Column::Integer, Column::Integer, Column::Integer, Column::Integer};

constexpr std::string_view kMethodsSince =
    "SELECT name, setup_a, setup_b, validity_max_cv_percent, validity_max_range_percent,"
    " norm_min_mean_hundredths, norm_max_cv_percent, CAST(retired AS integer), last_changed"
    " FROM zelt_methods WHERE last_changed > ? ORDER BY last_changed, name";
// Matches kMethodsSince position by position: the name is the only text, and eight integers
// follow.
constexpr Column kMethodColumns[] = {Column::Text,    Column::Integer, Column::Integer, Column::Integer, Column::Integer,
                                     Column::Integer, Column::Integer, Column::Integer, Column::Integer};

// A norm as its two columns: none is NULL in both.
std::array<Value, 2> NormColumns(const std::optional<lab::Norm>& norm) {
    if (!norm) return {Null{}, Null{}};
    // A norm may have a minimum and no coefficient, which gives a number and NULL. The reverse
    // cannot come from here, and the tables' CHECK refuses it.
    return {std::int64_t(norm->minMeanHundredths), IntegerOrNull(norm->maxCoefficientPercent)};
}

// The reverse of NormColumns. The minimum alone decides whether there is a norm: 1250 and NULL
// give a norm without a coefficient limit, while NULL in the first column gives none whatever the
// second holds.
std::optional<lab::Norm> NormOf(const Value& minMean, const Value& maxCoefficient) {
    const auto minimum = OptionalInt32Of(minMean);
    if (!minimum) return std::nullopt;
    return lab::Norm{*minimum, OptionalInt32Of(maxCoefficient)};
}

// Sends `rows` in the order of their names' bytes: every station takes the
// rows' locks in the same order, so two stations sending the same names at
// once wait for each other instead of deadlocking.  A row without a name is
// refused before anything is sent.
template <typename Register, typename ParamsOf>
Status PushByName(Connection& connection, std::string_view upsert, std::span<const Register> rows, const char* what,
                  ParamsOf paramsOf) {
    // Pointers are sorted instead of copies, so `rows` has to stay in place until the call
    // returns.
    std::vector<const Register*> sorted;
    sorted.reserve(rows.size());
    for (const Register& row : rows) {
        // The check sits in the collecting loop, ahead of the sending, so one nameless row refuses
        // the whole batch.
        if (row.name.empty()) return Status::Failed(std::string(what) + " without a name is not sent");
        sorted.push_back(&row);
    }
    // Stable, so rows of the same name keep the caller's order. The upsert then lets a later one
    // replace an earlier one only with a later time: of two rows both changed at 5, the first
    // stands.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Register* a, const Register* b) { return a->name < b->name; });
    return ExecuteForEach(connection, upsert, std::span<const Register* const>(sorted),
                          [&](const Register* row) { return paramsOf(*row); });
}

// The same row apart from the station's own id.
template <typename Register>
bool SameCopy(const Register& local, Register server) {
    // `server` is a copy made for this call, so its id can be overwritten. Without this, rows that
    // agree in everything else would differ by id and be taken in at every exchange.
    server.id = local.id;
    return local == server;
}

// Compares two whole registers in two passes, one over each side. For a name on both sides, with
// times local/server: 7/5 is sent, 5/7 is taken in, 7/7 is taken in if another field differs and
// otherwise skipped. With names unique on each side, no name lands in both lists.
template <typename Register>
RegisterPlan<Register> Plan(std::span<const Register> local, std::span<const Register> server) {
    RegisterPlan<Register> plan;
    std::unordered_map<std::string_view, const Register*> byName;
    // The keys are views into the rows' own names, so both spans must stay unchanged while the
    // plan is made. If a name occurs twice, emplace keeps the first row.
    for (const Register& row : server) byName.emplace(row.name, &row);
    std::unordered_map<std::string_view, const Register*> localByName;
    for (const Register& row : local) {
        localByName.emplace(row.name, &row);
        const auto found = byName.find(row.name);
        // The row is copied with its local id, which does no harm: the push functions do not bind
        // it.
        if (found == byName.end() || Newer(row, *found->second)) plan.send.push_back(row);
    }
    for (const Register& row : server) {
        const auto found = localByName.find(row.name);
        if (found == localByName.end()) {
            plan.takeIn.push_back(row);
            // Zero marks a row the station does not hold yet, whatever id the given server row
            // carried.
            plan.takeIn.back().id = 0;
        } else if (!Newer(*found->second, row) && !SameCopy(*found->second, row)) {
            plan.takeIn.push_back(row);
            // Keeping the station's id makes this a replacement of its existing row rather than a
            // second row of the same name.
            plan.takeIn.back().id = found->second->id;
        }
    }
    return plan;
}

Status ReadSince(Connection& connection, std::string_view sql, std::span<const Column> columns,
                 std::int64_t sinceLastChanged, std::vector<Row>& rows) {
    const Value params[] = {sinceLastChanged};
    return connection.Execute(sql, params, columns, &rows);
}

}  // namespace

// The station id goes into changed_by, which references zelt_stations, so the station's row must
// exist before its first push.
Status PushObjects(Connection& connection, std::string_view stationId, std::span<const lab::LabObject> objects) {
    return PushByName(connection, kUpsertObject, objects, "an object", [&](const lab::LabObject& object) {
        const auto norm = NormColumns(object.norm);
        return std::array<Value, 10>{object.name,
                                     object.kind,
                                     object.place,
                                     object.serial,
                                     IntegerOrNull(object.voltageClassTenthsKv),
                                     norm[0],
                                     norm[1],
                                     std::int64_t(object.retired),
                                     object.lastChanged,
                                     std::string(stationId)};
    });
}

// Works as PushObjects does. The two setup bytes are widened because integers are bound as 64-bit
// values; they have no NULL form, so their placeholders need no cast.
Status PushMethods(Connection& connection, std::string_view stationId, std::span<const lab::LabMethod> methods) {
    return PushByName(connection, kUpsertMethod, methods, "a method", [&](const lab::LabMethod& method) {
        const auto norm = NormColumns(method.norm);
        return std::array<Value, 10>{method.name,
                                     std::int64_t(method.parameters.setupA),
                                     std::int64_t(method.parameters.setupB),
                                     IntegerOrNull(method.validity.maxCoefficientPercent),
                                     IntegerOrNull(method.validity.maxRangePercent),
                                     norm[0],
                                     norm[1],
                                     std::int64_t(method.retired),
                                     method.lastChanged,
                                     std::string(stationId)};
    });
}

// The result is emptied first, so after a failed read the caller holds no rows rather than old
// ones.
Status ReadObjects(Connection& connection, std::int64_t sinceLastChanged, std::vector<lab::LabObject>& objects) {
    objects.clear();
    std::vector<Row> rows;
    Status status = ReadSince(connection, kObjectsSince, kObjectColumns, sinceLastChanged, rows);
    if (!status) return status;
    for (const Row& row : rows) {
        lab::LabObject object;
        object.name = TextOf(row[0]);
        object.kind = TextOf(row[1]);
        object.place = TextOf(row[2]);
        object.serial = TextOf(row[3]);
        object.voltageClassTenthsKv = OptionalInt32Of(row[4]);
        object.norm = NormOf(row[5], row[6]);
        object.retired = IntegerOf(row[7]) != 0;
        object.lastChanged = IntegerOf(row[8]);
        objects.push_back(std::move(object));
    }
    return Status::Ok();
}

Status ReadMethods(Connection& connection, std::int64_t sinceLastChanged, std::vector<lab::LabMethod>& methods) {
    methods.clear();
    std::vector<Row> rows;
    Status status = ReadSince(connection, kMethodsSince, kMethodColumns, sinceLastChanged, rows);
    if (!status) return status;
    for (const Row& row : rows) {
        lab::LabMethod method;
        method.name = TextOf(row[0]);
        // The columns' CHECK keeps both values within 0 to 255, so the narrowing loses nothing.
        method.parameters = {std::uint8_t(IntegerOf(row[1])), std::uint8_t(IntegerOf(row[2]))};
        method.validity = {OptionalInt32Of(row[3]), OptionalInt32Of(row[4])};
        method.norm = NormOf(row[5], row[6]);
        method.retired = IntegerOf(row[7]) != 0;
        method.lastChanged = IntegerOf(row[8]);
        methods.push_back(std::move(method));
    }
    return Status::Ok();
}

// The overloads give callers outside a way to the Plan template, which is local to this source.
RegisterPlan<lab::LabObject> PlanRegister(std::span<const lab::LabObject> local,
                                          std::span<const lab::LabObject> server) {
    return Plan(local, server);
}

RegisterPlan<lab::LabMethod> PlanRegister(std::span<const lab::LabMethod> local,
                                          std::span<const lab::LabMethod> server) {
    return Plan(local, server);
}

Status ExchangeRegisters(Connection& connection, std::string_view stationId, const LocalRegisters& local,
                         RegisterExchange& exchange) {
    exchange = {};
    std::vector<lab::LabObject> objects;
    std::vector<lab::LabMethod> methods;
    Status status = ReadObjects(connection, 0, objects);
    if (status) status = ReadMethods(connection, 0, methods);
    if (!status) return status;
    // Both registers are read and planned before anything is sent, so a failed read changes
    // nothing on the server. Another station may still push a later copy in between: the upsert
    // then keeps that copy, and the next exchange takes it in.
    RegisterExchange planned{PlanRegister(local.objects, objects), PlanRegister(local.methods, methods)};
    if (!planned.objects.send.empty()) status = PushObjects(connection, stationId, planned.objects.send);
    if (!status) return status;
    // The objects went: said even when the methods fail.
    exchange.objects = std::move(planned.objects);
    // If this push fails, `exchange` already tells of the objects, while its methods part stays
    // empty as it was reset at the start.
    if (!planned.methods.send.empty()) status = PushMethods(connection, stationId, planned.methods.send);
    if (!status) return status;
    exchange.methods = std::move(planned.methods);
    return status;
}

}  // namespace labdb
