// Reading result columns and making parameters, for the statements of the
// lab database's tables.  A column read as NULL comes back as the empty or
// absent value, so a row never fails for a missing optional field.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "labdb/odbc.h"

namespace labdb {

inline std::int64_t IntegerOf(const Value& value) {
    const auto* integer = std::get_if<std::int64_t>(&value);
    return integer ? *integer : 0;
}

inline std::optional<std::int32_t> OptionalInt32Of(const Value& value) {
    const auto* integer = std::get_if<std::int64_t>(&value);
    return integer ? std::optional<std::int32_t>(std::int32_t(*integer)) : std::nullopt;
}

inline std::string TextOf(const Value& value) {
    const auto* text = std::get_if<std::string>(&value);
    return text ? *text : std::string();
}

// An empty text is sent as NULL.
inline Value TextOrNull(const std::string& text) { return text.empty() ? Value(Null{}) : Value(text); }

inline Value IntegerOrNull(const std::optional<std::int32_t>& integer) {
    return integer ? Value(std::int64_t(*integer)) : Value(Null{});
}

// Runs `statement` once per item with the parameters `paramsOf` gives, in one
// transaction: all or nothing.
template <typename Item, typename ParamsOf>
Status ExecuteForEach(Connection& connection, std::string_view statement, std::span<const Item> items,
                      ParamsOf paramsOf) {
    if (items.empty()) return Status::Ok();
    Statement prepared;
    Status status = connection.Prepare(statement, prepared);
    if (!status) return status;
    status = connection.Begin();
    if (!status) return status;
    for (const Item& item : items) {
        const auto params = paramsOf(item);
        status = prepared.Execute(params);
        if (!status) {
            connection.Rollback();
            return status;
        }
    }
    return connection.Commit();
}

}  // namespace labdb
