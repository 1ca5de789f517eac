/*
 * Wraps the ODBC C interface in owning Connection and Statement objects and reports failures as
 * Status values. Open builds the environment and connection handles, Prepare makes a statement on
 * them, and Statement::Execute binds the parameters, runs the statement and fetches the rows
 * through ReadColumn. Text is UTF-8 on the caller's side and UTF-16 towards the driver, converted
 * on the way in and out. Diagnose collects the driver's messages and has to run while the failing
 * handle is still allocated. Begin switches autocommit off for the connection, and Commit or
 * Rollback switches it back on.
 */
#include "labdb/odbc.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "labdb/utf16.h"

namespace labdb {
namespace {

// Some unixODBC setups can make SQLWCHAR a four-byte wchar_t; the UTF-16 units copied below would
// then have the wrong width, so such a build stops here.
static_assert(sizeof(SQLWCHAR) == 2, "ODBC's wide text must be UTF-16 here");
using Wide = std::vector<SQLWCHAR>;

// Appends a terminating zero that is part of the vector's size; callers passing a length to ODBC
// subtract it again.
Wide WideOf(const std::u16string& text) {
    Wide out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

std::string TextOf(const SQLWCHAR* text, std::size_t length) {
    return Utf8Of(std::u16string(text, text + length));
}

// Every diagnostic record of a handle, joined.
Status Diagnose(SQLSMALLINT type, SQLHANDLE handle, std::string_view what) {
    Status status = Status::Failed(std::string(what));
    // Stops at the first record that cannot be read and at 8 in any case. Two records give "what:
    // first; second"; with none the text is `what` alone and sqlState stays empty.
    for (SQLSMALLINT record = 1; record <= 8; ++record) {
        SQLWCHAR state[6] = {};
        SQLWCHAR message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state, &native, message,
                                            SQLSMALLINT(std::size(message)), &length);
        if (!SQL_SUCCEEDED(rc)) break;
        // ODBC reports the message's full length even when it was cut to fit: for 1500 units only
        // the 1023 before the terminating zero are taken.
        const std::size_t shown = std::min<std::size_t>(std::max<SQLSMALLINT>(length, 0), std::size(message) - 1);
        if (record == 1) status.sqlState = TextOf(state, 5);
        status.text += record == 1 ? ": " : "; ";
        status.text += TextOf(message, shown);
    }
    return status;
}

// ODBC takes integer attributes by value in the pointer argument, so the number itself is cast and
// nothing is pointed to. Zero would mean no limit, hence the floor of 1.
SQLPOINTER AsPointer(int seconds) {
    return reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(std::max(seconds, 1)));
}

// A parameter in the form SQLBindParameter reads it; alive until SQLExecute.
struct BoundValue {
    // Only the member matching the value's kind is used, together with `indicator`; the driver
    // holds their addresses, so the object must not move after Bind.
    std::int64_t integer = 0;
    Wide text;
    Bytes bytes;
    SQLLEN indicator = 0;
};

Status Bind(SQLHSTMT stmt, SQLUSMALLINT number, const Value& value, BoundValue& bound) {
    SQLRETURN rc = SQL_ERROR;
    if (std::holds_alternative<Null>(value)) {
        // The indicator alone carries the NULL, so no data pointer is needed; the declared type is
        // just a placeholder.
        bound.indicator = SQL_NULL_DATA;
        rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                              &bound.indicator);
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        bound.integer = *integer;
        rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &bound.integer, 0,
                              nullptr);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        const auto utf16 = Utf16Of(*text);
        if (!utf16) return Status::Failed("параметр " + std::to_string(number) + " не в UTF-8");
        bound.text = WideOf(*utf16);
        // The column size counts UTF-16 units, the indicator bytes without the terminating zero:
        // "abc" gives 3 and 6, in a buffer of 8 bytes. An empty text is declared with size 1, as
        // drivers may refuse 0, and its indicator 0 keeps it distinct from NULL.
        const SQLULEN characters = std::max<SQLULEN>(utf16->size(), 1);
        bound.indicator = SQLLEN(utf16->size() * sizeof(SQLWCHAR));
        rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, characters, 0,
                              bound.text.data(), SQLLEN(bound.text.size() * sizeof(SQLWCHAR)), &bound.indicator);
    } else {
        bound.bytes = std::get<Bytes>(value);
        if (bound.bytes.empty()) bound.bytes.reserve(1);  // a valid pointer for an empty value
        bound.indicator = SQLLEN(bound.bytes.size());
        rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY,
                              std::max<SQLULEN>(bound.bytes.size(), 1), 0, bound.bytes.data(), bound.indicator,
                              &bound.indicator);
    }
    if (!SQL_SUCCEEDED(rc)) return Diagnose(SQL_HANDLE_STMT, stmt, "параметр запроса не передан");
    return Status::Ok();
}

// Reads a column in pieces: a long text or value needs several SQLGetData calls.
template <typename Unit, typename Out>
Status ReadPieces(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT type, bool terminated, Out& out, bool& isNull) {
    Unit buffer[512];
    const SQLLEN room = SQLLEN(sizeof buffer);
    // For text the driver puts a terminating zero into each piece, so only 511 of the 512 units
    // carry data.
    const std::size_t usable = std::size(buffer) - (terminated ? 1 : 0);
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(stmt, number, type, buffer, room, &indicator);
        if (rc == SQL_NO_DATA) return Status::Ok();
        if (!SQL_SUCCEEDED(rc)) return Diagnose(SQL_HANDLE_STMT, stmt, "столбец ответа не прочитан");
        if (indicator == SQL_NULL_DATA) {
            isNull = true;
            return Status::Ok();
        }
        // The indicator is the number of bytes left before this call, or SQL_NO_TOTAL when the
        // driver cannot tell. A text of 1200 units reports 2400, then 1378, each above the 1022
        // usable bytes, so 511 units are taken twice; the last call reports 356 and adds 178. An
        // empty value reports 0 and ends at once.
        const bool whole = indicator != SQL_NO_TOTAL && std::size_t(indicator) <= usable * sizeof(Unit);
        const std::size_t units = whole ? std::size_t(indicator) / sizeof(Unit) : usable;
        out.insert(out.end(), buffer, buffer + units);
        if (whole) return Status::Ok();
    }
}

Status ReadColumn(SQLHSTMT stmt, SQLUSMALLINT number, Column kind, Value& value) {
    bool isNull = false;
    Status status;
    switch (kind) {
    case Column::Integer: {
        std::int64_t integer = 0;
        SQLLEN indicator = 0;
        if (!SQL_SUCCEEDED(SQLGetData(stmt, number, SQL_C_SBIGINT, &integer, 0, &indicator)))
            return Diagnose(SQL_HANDLE_STMT, stmt, "числовой столбец ответа не прочитан");
        isNull = indicator == SQL_NULL_DATA;
        value = integer;
        break;
    }
    case Column::Text: {
        // Gathered as UTF-16 and converted once at the end, because a surrogate pair may be split
        // between two pieces.
        std::u16string text;
        status = ReadPieces<SQLWCHAR>(stmt, number, SQL_C_WCHAR, true, text, isNull);
        value = Utf8Of(text);
        break;
    }
    case Column::Bytes: {
        Bytes bytes;
        status = ReadPieces<std::uint8_t>(stmt, number, SQL_C_BINARY, false, bytes, isNull);
        value = std::move(bytes);
        break;
    }
    }
    // Replaces the zero or empty value stored above, so callers can tell NULL from a real 0 or "".
    if (isNull) value = Null{};
    return status;
}

}  // namespace

std::string ConnectionStringOf(std::string_view setting) {
    const auto first = setting.find_first_not_of(" \t");
    const auto last = setting.find_last_not_of(" \t");
    // Blank input stays empty instead of becoming "DSN=;", and Open refuses an empty string.
    if (first == std::string_view::npos) return {};
    setting = setting.substr(first, last - first + 1);
    // Any '=' marks a full connection string, which passes through trimmed but otherwise
    // unchanged; " Lab " has none and becomes "DSN=Lab;".
    if (setting.find('=') != std::string_view::npos) return std::string(setting);
    return "DSN=" + std::string(setting) + ";";
}

Statement::Statement(Statement&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (handle_) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    if (handle_) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
}

Status Statement::Execute(std::span<const Value> params, std::span<const Column> columns, std::vector<Row>* rows,
                          std::int64_t* affected) {
    if (!handle_) return Status::Failed("запрос не подготовлен");
    SQLHSTMT stmt = handle_;
    // A run that failed while fetching leaves its cursor open, and the previous bindings point at
    // values that are gone. Both are cleared before the prepared statement is used again.
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    // Sized once and not grown afterwards: Bind hands the driver addresses inside these elements,
    // and SQLExecute reads through them.
    std::vector<BoundValue> bound(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        Status status = Bind(stmt, SQLUSMALLINT(i + 1), params[i], bound[i]);
        if (!status) return status;
    }
    const SQLRETURN rc = SQLExecute(stmt);
    // ODBC 3 answers SQL_NO_DATA when an update or delete touched no rows, which is a success
    // here.
    if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc)) return Diagnose(SQL_HANDLE_STMT, stmt, "запрос не выполнен");
    if (affected) {
        SQLLEN count = 0;
        *affected = SQL_SUCCEEDED(SQLRowCount(stmt, &count)) ? std::int64_t(count) : -1;
    }
    // Without `columns` the result is left unread and `rows` untouched. A failure during the fetch
    // returns with the rows read so far still in `rows`.
    if (rows && !columns.empty()) {
        rows->clear();
        for (;;) {
            const SQLRETURN fetched = SQLFetch(stmt);
            if (fetched == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(fetched)) return Diagnose(SQL_HANDLE_STMT, stmt, "строка ответа не получена");
            Row row(columns.size());
            // Left to right, one pass per column, as many drivers let SQLGetData move only
            // forwards within a row.
            for (std::size_t c = 0; c < columns.size(); ++c) {
                Status status = ReadColumn(stmt, SQLUSMALLINT(c + 1), columns[c], row[c]);
                if (!status) return status;
            }
            rows->push_back(std::move(row));
        }
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return Status::Ok();
}

Connection::Connection(Connection&& other) noexcept
    : env_(std::exchange(other.env_, nullptr)), dbc_(std::exchange(other.dbc_, nullptr)),
      querySeconds_(other.querySeconds_) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // Releases this object's own handles first; they would leak if simply overwritten.
        Close();
        env_ = std::exchange(other.env_, nullptr);
        dbc_ = std::exchange(other.dbc_, nullptr);
        querySeconds_ = other.querySeconds_;
    }
    return *this;
}

Connection::~Connection() { Close(); }

void Connection::Close() {
    // ODBC requires this order: disconnect, free the connection, and only then the environment it
    // belongs to. Clearing the pointers makes a second call do nothing.
    if (dbc_) {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        dbc_ = nullptr;
    }
    if (env_) {
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        env_ = nullptr;
    }
}

Status Connection::Open(std::string_view connectionString, const Timeouts& timeouts) {
    // Reopening drops the old connection first, so even a failed Open leaves the object closed.
    Close();
    const auto wide = Utf16Of(connectionString);
    if (!wide) return Status::Failed("строка подключения не в UTF-8");
    if (wide->empty()) return Status::Failed("строка подключения пуста");
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return Status::Failed("нет диспетчера драйверов ODBC (установлен ли он?)");
    // Stored at once so that Close frees it on the failures below. The connection handle stays
    // local until the login succeeds, since IsOpen reads dbc_ and Close would disconnect it.
    env_ = env;
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
        Status status = Diagnose(SQL_HANDLE_ENV, env, "ODBC 3 недоступен");
        Close();
        return status;
    }
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        Status status = Diagnose(SQL_HANDLE_ENV, env, "нет дескриптора соединения ODBC");
        Close();
        return status;
    }
    // Set before connecting, because the login timeout governs the connect call itself.
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, AsPointer(timeouts.loginSeconds), 0);
    SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, AsPointer(timeouts.connectionSeconds), 0);
    Wide text = WideOf(*wide);
    SQLWCHAR completed[1024];
    SQLSMALLINT completedLength = 0;
    // With NOPROMPT a missing attribute is an error rather than a driver dialog. The length leaves
    // out the terminating zero.
    const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, text.data(), SQLSMALLINT(text.size() - 1), completed,
                                           SQLSMALLINT(std::size(completed)), &completedLength,
                                           SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        // The diagnostics live on the handle, so they are read before it is freed; the handle in
        // turn goes before Close frees the environment.
        Status status = Diagnose(SQL_HANDLE_DBC, dbc, "соединение с базой лаборатории не установлено");
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        Close();
        return status;
    }
    dbc_ = dbc;
    querySeconds_ = std::max(timeouts.querySeconds, 1);
    return Status::Ok();
}

Status Connection::Prepare(std::string_view sql, Statement& statement) {
    if (!dbc_) return Status::Failed("нет соединения с базой лаборатории");
    // Owns the new handle from the assignment below on, so each early return frees it, after
    // Diagnose has read its messages.
    Statement fresh;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt)))
        return Diagnose(SQL_HANDLE_DBC, dbc_, "нет дескриптора запроса");
    fresh.handle_ = stmt;
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, AsPointer(querySeconds_), 0);
    const auto wide = Utf16Of(sql);
    if (!wide) return Status::Failed("текст запроса не в UTF-8");
    Wide text = WideOf(*wide);
    if (!SQL_SUCCEEDED(SQLPrepareW(stmt, text.data(), SQLINTEGER(text.size() - 1))))
        return Diagnose(SQL_HANDLE_STMT, stmt, "запрос не подготовлен");
    // Replaced only on success: after a failed Prepare the caller's statement is still the one it
    // held before.
    statement = std::move(fresh);
    return Status::Ok();
}

Status Connection::Execute(std::string_view sql, std::span<const Value> params, std::span<const Column> columns,
                           std::vector<Row>* rows, std::int64_t* affected) {
    Statement statement;
    Status status = Prepare(sql, statement);
    return status ? statement.Execute(params, columns, rows, affected) : status;
}

Status Connection::Begin() {
    if (!dbc_) return Status::Failed("нет соединения с базой лаборатории");
    // No explicit start is sent; with autocommit off the next statement opens the transaction.
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                         SQL_IS_UINTEGER)))
        return Diagnose(SQL_HANDLE_DBC, dbc_, "транзакция не начата");
    return Status::Ok();
}

Status Connection::EndTransaction(bool commit) {
    if (!dbc_) return Status::Failed("нет соединения с базой лаборатории");
    Status status = Status::Ok();
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK)))
        status = Diagnose(SQL_HANDLE_DBC, dbc_, commit ? "транзакция не записана" : "транзакция не отменена");
    // Comes after SQLEndTran because switching autocommit on commits an open transaction, which
    // would leave Rollback nothing to undo. The returned status is that of SQLEndTran.
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
    return status;
}

Status Connection::Commit() { return EndTransaction(true); }
Status Connection::Rollback() { return EndTransaction(false); }

}  // namespace labdb
