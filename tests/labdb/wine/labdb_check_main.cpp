// zelt-labdb-check CONNECTION STATION
//
// The lab database's client as the Windows program runs it: makes the
// server's tables, pushes three tests with Cyrillic text twice (directly and
// through the push worker), reads them back and compares; then one object
// and one method of the lab's registers, sent and read back.  Prints one line
// per step; exit code 0 when every step held, 1 otherwise, 2 for bad usage.
#include <cstdio>
#include <string>
#include <vector>

#include "labdb/lab_registers.h"
#include "labdb/lab_server.h"
#include "labdb/odbc.h"
#include "labdb/push_worker.h"

namespace {

std::vector<labdb::LabTest> Tests() {
    const char* samples[] = {"Масло трансформаторное ГК", "кабель АПвПу 1х240", "x'); DROP TABLE zelt_tests; --"};
    std::vector<labdb::LabTest> tests;
    for (int i = 0; i < 3; ++i) {
        labdb::LabTest t;
        t.localId = i + 1;
        t.apparatus = "ZELT-12K";
        t.serial = "СН-7";
        t.testNumber = std::uint16_t(100 + i);
        for (std::size_t k = 0; k < t.record.size(); ++k) t.record[k] = std::uint8_t(0xF0 + k + i);
        t.firstSeen = 1'760'000'000 + i;
        t.lastChanged = 1'760'000'100 + i;
        t.change = i + 1;
        t.sample = samples[i];
        t.note = i == 0 ? "пробой на 38 кВ «повтор»" : "";
        if (i == 0) {
            t.object = "Т-1 ПС Северная";
            t.operatorName = "Иванова А. П.";
            t.temperatureTenths = 215;
            t.verdict = lab::Conformity::DoesNotConform;
            t.valid = lab::Validity::Valid;
        }
        tests.push_back(t);
    }
    return tests;
}

// An outbox over a vector, for the worker.
class VectorOutbox : public labdb::Outbox {
public:
    explicit VectorOutbox(std::vector<labdb::LabTest> rows) : rows_(std::move(rows)) {}
    bool RowsAfter(labdb::PushMark mark, std::size_t limit, std::vector<labdb::LabTest>& rows,
                   std::string&) override {
        rows.clear();
        for (const auto& t : rows_)
            if (labdb::MarkOf(t) > mark && rows.size() < limit) rows.push_back(t);
        return true;
    }
    bool CountAfter(labdb::PushMark mark, std::int64_t& count, std::string&) override {
        count = 0;
        for (const auto& t : rows_) count += labdb::MarkOf(t) > mark;
        return true;
    }

private:
    std::vector<labdb::LabTest> rows_;
};

bool Step(const char* what, const labdb::Status& status) {
    std::printf("%s: %s%s\n", what, status.ok ? "ok" : "FAILED", status.ok ? "" : (" " + status.text).c_str());
    return status.ok;
}

// One object and one method, sent and read back.
bool Registers(labdb::Connection& connection, const std::string& station) {
    lab::LabObject object;
    object.name = "Т-1 ПС Северная";
    object.kind = "трансформатор";
    object.voltageClassTenthsKv = 1100;
    object.norm = lab::Norm{3000, 7};
    object.lastChanged = 1'760'000'200;
    lab::LabMethod method;
    method.name = "ГОСТ 6581-75";
    method.parameters = {0x13, 0xA5};
    method.validity = {std::nullopt, 20};
    method.lastChanged = 1'760'000'200;
    std::vector<lab::LabObject> objects;
    std::vector<lab::LabMethod> methods;
    bool ok = Step("objects", labdb::PushObjects(connection, station, {&object, 1})) &&
              Step("methods", labdb::PushMethods(connection, station, {&method, 1})) &&
              Step("read objects", labdb::ReadObjects(connection, 0, objects)) &&
              Step("read methods", labdb::ReadMethods(connection, 0, methods));
    ok = ok && Step("registers as sent", objects == std::vector{object} && methods == std::vector{method}
                                             ? labdb::Status::Ok()
                                             : labdb::Status::Failed("rows differ"));
    // The exchange: the station's later copy of the object goes up, the
    // equal method nowhere; looked at again, the two sides agree.
    labdb::LocalRegisters local;
    local.objects = {object};
    local.objects[0].place = "ячейка 4";
    local.objects[0].lastChanged += 10;
    local.methods = {method};
    for (const std::size_t expectSent : {std::size_t(1), std::size_t(0)}) {
        labdb::RegisterExchange exchange;
        ok = ok && Step("exchange", labdb::ExchangeRegisters(connection, station, local, exchange));
        const bool planned = exchange.objects.send.size() == expectSent && exchange.methods.send.empty() &&
                             exchange.objects.takeIn.empty() && exchange.methods.takeIn.empty();
        ok = ok && Step("exchange as planned", planned ? labdb::Status::Ok() : labdb::Status::Failed("plan differs"));
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zelt-labdb-check CONNECTION STATION\n");
        return 2;
    }
    const std::string station = argv[2];
    const std::vector<labdb::LabTest> tests = Tests();
    labdb::Connection connection;
    bool ok = Step("connect", connection.Open(argv[1], {5, 5, 10})) &&
              Step("schema", labdb::EnsureServerSchema(connection)) &&
              Step("station", labdb::RegisterStation(connection, station, "Стенд под Wine", 1'760'000'000)) &&
              Step("push", labdb::PushTests(connection, station, tests)) &&
              Step("push again", labdb::PushTests(connection, station, tests));
    std::vector<labdb::LabTest> back;
    ok = ok && Step("read back", labdb::ReadServerTests(connection, station, back));
    ok = ok && Step("same as pushed", back == tests ? labdb::Status::Ok() : labdb::Status::Failed("rows differ"));
    if (!ok) return 1;

    // The worker thread: a second station's copy of the rows.
    VectorOutbox outbox(tests);
    labdb::PushSettings settings;
    settings.connection = argv[1];
    settings.stationId = station + "-worker";
    labdb::PushWorker worker(settings, outbox);
    // Close gives the rows their last push; a server that answers takes them well within the bound.
    const labdb::CloseOutcome closed = worker.Close();
    ok = Step("worker", closed.finished && closed.status.pushed == 3 && closed.status.lastError.empty()
                            ? labdb::Status::Ok()
                            : labdb::Status::Failed("pushed " + std::to_string(closed.status.pushed) + ", " +
                                                    closed.status.lastError));
    ok = ok && Step("worker's rows", labdb::ReadServerTests(connection, settings.stationId, back));
    ok = ok && Step("same as pushed", back == tests ? labdb::Status::Ok() : labdb::Status::Failed("rows differ"));
    return ok && Registers(connection, station) ? 0 : 1;
}
