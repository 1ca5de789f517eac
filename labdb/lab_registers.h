// The lab's registers (its objects and methods) on the lab database, shared
// by every station.  A register's row is known by its name; the ids are each
// station's own and never leave it.  Both ways the last change wins: a copy
// replaces another only when its last change is later, and at equal times
// the server's copy stands, so that stations sending the same change end
// with the same row.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lab/lab_register.h"
#include "labdb/odbc.h"

namespace labdb {

// True when the station's copy of a register row replaces the server's copy
// of the same name; false when the server's copy stands and is the one the
// station takes in (when they differ).
constexpr bool Newer(const lab::LabObject& local, const lab::LabObject& server) {
    return local.lastChanged > server.lastChanged;
}
constexpr bool Newer(const lab::LabMethod& local, const lab::LabMethod& server) {
    return local.lastChanged > server.lastChanged;
}

// Sends a station's rows in one transaction: a name the server does not
// hold is added, one it holds is replaced when Newer says so, and the
// server notes the station as the one that changed it.  All or nothing; a
// row without a name is refused before anything is sent.
Status PushObjects(Connection& connection, std::string_view stationId, std::span<const lab::LabObject> objects);
Status PushMethods(Connection& connection, std::string_view stationId, std::span<const lab::LabMethod> methods);

// The server's rows whose last change is later than `sinceLastChanged`, in
// the order of their last change, then by name; their ids are 0.  The last
// change is the sending station's clock: a station asking from the latest
// change it took in misses a row another station, whose clock is behind,
// sends later with an earlier time.  Asking from 0 reads every row.
Status ReadObjects(Connection& connection, std::int64_t sinceLastChanged, std::vector<lab::LabObject>& objects);
Status ReadMethods(Connection& connection, std::int64_t sinceLastChanged, std::vector<lab::LabMethod>& methods);

// What one register's exchange does, by name: the station's copies that
// win (or that the server lacks) go up; the server's copies that win and
// differ from the station's (or that the station lacks) are taken in.
// Equal copies (every field and the last change) do neither, so stations
// whose registers agree send nothing.
template <typename Register>
struct RegisterPlan {
    std::vector<Register> send;
    std::vector<Register> takeIn;  // with the station's id where it holds the name, else 0
};
RegisterPlan<lab::LabObject> PlanRegister(std::span<const lab::LabObject> local,
                                          std::span<const lab::LabObject> server);
RegisterPlan<lab::LabMethod> PlanRegister(std::span<const lab::LabMethod> local,
                                          std::span<const lab::LabMethod> server);

// A station's registers as its journal holds them.
struct LocalRegisters {
    std::int64_t change = 0;  // grows with every write to either register: unchanged, nothing to look at
    std::vector<lab::LabObject> objects;
    std::vector<lab::LabMethod> methods;
};

struct RegisterExchange {
    RegisterPlan<lab::LabObject> objects;
    RegisterPlan<lab::LabMethod> methods;
};

// Reads every row of the server's registers (every one: each row's last
// change is its station's clock, so "changed since" could miss a row from
// a station whose clock is behind; the registers are small), plans both
// registers against `local`, and sends what wins, each register in one
// transaction.  `exchange` says what was sent and what the station is to
// take in.  A failure leaves nothing half sent within a register.
Status ExchangeRegisters(Connection& connection, std::string_view stationId, const LocalRegisters& local,
                         RegisterExchange& exchange);

}  // namespace labdb
