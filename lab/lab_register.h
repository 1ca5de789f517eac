// What the lab keeps beside its tests: the equipment its oil comes from
// ("objects"), its own methods, and what it adds to each test (object,
// method, operator, oil temperature).  Plain values; the journal stores them
// and every export and protocol reads them from here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lab/lab_rules.h"
#include "protocol/report_format.h"

namespace lab {

// A piece of equipment whose oil the lab tests, year after year.
struct LabObject {
    std::int64_t id = 0;  // the journal's own id; 0 for one not stored yet
    std::string name;     // unique in the journal, UTF-8, e.g. "Т-1 ПС Северная"
    std::string kind;     // e.g. "трансформатор"
    std::string place;
    std::string serial;
    std::optional<std::int32_t> voltageClassTenthsKv;  // tenths of a kilovolt (0,4 kV is a class)
    std::optional<Norm> norm;
    bool retired = false;  // hidden from the choice of objects; keeps its tests
    std::int64_t lastChanged = 0;  // Unix seconds (UTC)
    friend bool operator==(const LabObject&, const LabObject&) = default;
};

// The lab's own method: the apparatus's parameters it is run with, its rule
// for a valid series and its default norm.
struct LabMethod {
    std::int64_t id = 0;
    std::string name;  // unique in the journal, UTF-8
    TestParameters parameters;
    ValidityRule validity;
    std::optional<Norm> norm;
    bool retired = false;
    std::int64_t lastChanged = 0;
    friend bool operator==(const LabMethod&, const LabMethod&) = default;
};

// What the lab adds to one test, with what its verdicts are judged by, as
// the journal read it (the object's and method's current norm and rule).
struct TestContext {
    std::string object;  // the object's name; empty when the test is not assigned
    std::optional<Norm> objectNorm;
    std::string method;  // the method's name; empty when none
    std::optional<Norm> methodNorm;
    ValidityRule methodValidity;
    std::string operatorName;                       // empty when not known
    std::optional<std::int32_t> temperatureTenths;  // the oil's temperature, tenths of a degree Celsius
    friend bool operator==(const TestContext&, const TestContext&) = default;
};

}  // namespace lab
