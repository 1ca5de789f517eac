// A thin RAII layer over ODBC: one environment and connection per
// `Connection`, statements with bound parameters only, results read as
// values.  The same source builds against unixODBC and Windows' odbc32.
// No call throws; every failure comes back as a `Status` carrying the
// driver's and the server's diagnostic text.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace labdb {

struct Status {
    bool ok = true;
    std::string sqlState;  // the first diagnostic record's SQLSTATE, e.g. "08001"
    std::string text;      // every diagnostic record, joined by "; "

    static Status Ok() { return {}; }
    static Status Failed(std::string text, std::string sqlState = {}) {
        return {false, std::move(sqlState), std::move(text)};
    }
    explicit operator bool() const { return ok; }
};

// Every wait on the server has an end.  ODBC counts in whole seconds and
// takes 0 as "wait for ever", so a value below 1 is raised to 1.
struct Timeouts {
    int loginSeconds = 5;       // SQL_ATTR_LOGIN_TIMEOUT: reaching the server and logging in
    int connectionSeconds = 5;  // SQL_ATTR_CONNECTION_TIMEOUT: any other wait on the connection
    int querySeconds = 10;      // SQL_ATTR_QUERY_TIMEOUT: one statement
};

struct Null {
    bool operator==(const Null&) const = default;
};
using Bytes = std::vector<std::uint8_t>;
// A parameter or a column: NULL, an integer, UTF-8 text or bytes.
using Value = std::variant<Null, std::int64_t, std::string, Bytes>;

// How to read a result's column.
enum class Column : std::uint8_t { Integer, Text, Bytes };
using Row = std::vector<Value>;

// The setting as the user gives it: a full connection string
// ("DRIVER=...;SERVER=...") or a bare DSN name, which becomes "DSN=name".
std::string ConnectionStringOf(std::string_view setting);

class Connection;

// A prepared statement; parameters are bound anew at every `Execute`.  It
// must end before the connection it was prepared on.
class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Runs with `params` bound in order to the statement's `?` markers.  When
    // `columns` is given, the result's rows are read into `rows` with those
    // kinds; `affected` (when given) gets SQLRowCount.
    Status Execute(std::span<const Value> params, std::span<const Column> columns = {},
                   std::vector<Row>* rows = nullptr, std::int64_t* affected = nullptr);
    bool IsPrepared() const { return handle_ != nullptr; }

private:
    friend class Connection;
    void* handle_ = nullptr;
};

class Connection {
public:
    Connection() = default;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Connects with a connection string (or "DSN=name"); the timeouts hold
    // for the login and for every statement prepared on this connection.
    Status Open(std::string_view connectionString, const Timeouts& timeouts);
    void Close();
    bool IsOpen() const { return dbc_ != nullptr; }

    Status Prepare(std::string_view sql, Statement& statement);
    // Prepare and execute once.
    Status Execute(std::string_view sql, std::span<const Value> params = {}, std::span<const Column> columns = {},
                   std::vector<Row>* rows = nullptr, std::int64_t* affected = nullptr);

    // A transaction: autocommit off until Commit or Rollback.
    Status Begin();
    Status Commit();
    Status Rollback();

private:
    Status EndTransaction(bool commit);

    void* env_ = nullptr;
    void* dbc_ = nullptr;
    int querySeconds_ = 10;
};

}  // namespace labdb
