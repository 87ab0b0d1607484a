#include "data/session/statement.h"

#include "data/session/connection.h"
#include "data/session/error.h"

#include <cstring>

namespace kalvet {

namespace {

FieldKind kindOf(const MYSQL_FIELD& field)
{
    switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_YEAR: return FieldKind::Int32;
    case MYSQL_TYPE_LONGLONG: return FieldKind::Int64;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: return FieldKind::Date;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: return FieldKind::DateTime;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: return FieldKind::Float;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET: return FieldKind::Text;
    default: return FieldKind::Other;
    }
}

std::vector<ResultColumn> columnsOf(MYSQL_RES* meta)
{
    const unsigned n = mysql_num_fields(meta);
    const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    std::vector<ResultColumn> columns;
    columns.reserve(n);
    for (unsigned i = 0; i < n; ++i)
        columns.push_back({std::string(fields[i].name, fields[i].name_length), kindOf(fields[i])});
    return columns;
}

// Fills the MYSQL_BIND array of the parameters and the storage it points to, reusing both.
void fillBinds(const std::vector<BindValue>& values, std::vector<MYSQL_BIND>& binds,
               std::vector<unsigned long>& lengths, std::vector<MYSQL_TIME>& times)
{
    binds.resize(values.size());
    lengths.resize(values.size());
    times.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        MYSQL_BIND& b = binds[i];
        std::memset(&b, 0, sizeof b);
        const BindValue& v = values[i];
        switch (v.kind) {
        case BindValue::Kind::Null: b.buffer_type = MYSQL_TYPE_NULL; break;
        case BindValue::Kind::Text:
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = const_cast<char*>(v.text.data() ? v.text.data() : "");
            lengths[i] = v.text.size();
            b.buffer_length = lengths[i];
            b.length = &lengths[i];
            break;
        case BindValue::Kind::Date: {
            MYSQL_TIME& t = times[i];
            std::memset(&t, 0, sizeof t);
            t.year = static_cast<unsigned>(v.date.year);
            t.month = static_cast<unsigned>(v.date.month);
            t.day = static_cast<unsigned>(v.date.day);
            t.time_type = MYSQL_TIMESTAMP_DATE;
            b.buffer_type = MYSQL_TYPE_DATE;
            b.buffer = &t;
            break;
        }
        }
    }
}

// The statement prepared on the server, which waits for it.
MysqlStmtHandle prepareOnServer(Connection& connection, const std::string& sql)
{
    MYSQL* h = connection.handle();
    MysqlStmtHandle stmt(mysql_stmt_init(h));
    if (!stmt)
        connection.raiseLastError();
    bool failed = false;
    connection.wait(
        h, [&] { failed = mysql_stmt_prepare(stmt.get(), sql.data(), static_cast<unsigned long>(sql.size())) != 0; });
    if (failed)
        connection.raiseStatementError(stmt.get());
    return stmt;
}

MysqlStmtHandle prepare(Connection& connection, const std::string& sql, std::size_t valueCount)
{
    MysqlStmtHandle stmt = prepareOnServer(connection, sql);
    if (mysql_stmt_param_count(stmt.get()) != valueCount)
        throw DbError(ErrorCategory::Statement,
                      "The statement expects " + std::to_string(mysql_stmt_param_count(stmt.get()))
                          + " parameter values but " + std::to_string(valueCount) + " were given.");
    return stmt;
}

void bindAndExecute(Connection& connection, MYSQL_STMT* stmt, const std::vector<BindValue>& values,
                    std::vector<MYSQL_BIND>& binds, std::vector<unsigned long>& lengths, std::vector<MYSQL_TIME>& times)
{
    fillBinds(values, binds, lengths, times);
    if (!values.empty() && mysql_stmt_bind_param(stmt, binds.data()) != 0)
        connection.raiseStatementError(stmt);
    bool failed = false;
    connection.wait(stmt->mysql, [&] { failed = mysql_stmt_execute(stmt) != 0; });
    if (failed)
        connection.raiseStatementError(stmt);
}

SelectResult readTextResult(Connection& connection, const std::string& sql, RowStore& storage)
{
    MYSQL* h = connection.handle();
    // The statement and every row: the rows arrive, and are stored, while the caller waits.
    SelectResult out;
    bool queryFailed = false, noResult = false;
    unsigned code = 0;
    std::string sqlState, message;
    connection.wait(h, [&] {
        if (mysql_real_query(h, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
            queryFailed = true;
            return;
        }
        MysqlResultHandle result(mysql_use_result(h));
        if (!result) {
            noResult = mysql_field_count(h) == 0;
            queryFailed = !noResult;
            return;
        }
        storage.reset(mysql_num_fields(result.get()));
        out = SelectResult{columnsOf(result.get()), std::move(storage)};
        while (MYSQL_ROW row = mysql_fetch_row(result.get()))
            out.rows.append(row, mysql_fetch_lengths(result.get()));
        // Kept before the half-read result is freed, which may read on.
        if ((code = mysql_errno(h)) != 0) {
            sqlState = mysql_sqlstate(h);
            message = mysql_error(h);
        }
    });
    if (queryFailed)
        connection.raiseLastError();
    if (noResult)
        return SelectResult{};
    if (code != 0)
        connection.raise(code, sqlState, message);
    return out;
}

SelectResult readPreparedResult(Connection& connection, const std::string& sql, const std::vector<BindValue>& values,
                                RowStore& storage)
{
    MysqlStmtHandle stmt = prepare(connection, sql, values.size());
    std::vector<MYSQL_BIND> paramBinds;
    std::vector<unsigned long> paramLengths;
    std::vector<MYSQL_TIME> paramTimes;
    bindAndExecute(connection, stmt.get(), values, paramBinds, paramLengths, paramTimes);
    MysqlResultHandle meta(mysql_stmt_result_metadata(stmt.get()));
    if (!meta)
        return SelectResult{};

    storage.reset(mysql_num_fields(meta.get()));
    SelectResult out{columnsOf(meta.get()), std::move(storage)};
    const std::size_t n = out.columns.size();
    const MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());

    // Every column arrives as text into a buffer of its declared size; longer values are
    // fetched again whole.
    constexpr unsigned long kMinimumBuffer = 64, kMaximumBuffer = 1 << 16;
    std::vector<unsigned long> capacity(n), lengths(n);
    std::vector<my_bool> nulls(n), errors(n);
    std::size_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned long size = fields[i].length + 1;
        capacity[i] = size < kMinimumBuffer ? kMinimumBuffer : size > kMaximumBuffer ? kMaximumBuffer : size;
        total += capacity[i];
    }
    std::vector<char> buffer(total);
    std::vector<MYSQL_BIND> binds(n);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < n; ++i) {
        MYSQL_BIND& b = binds[i];
        std::memset(&b, 0, sizeof b);
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = buffer.data() + offset;
        b.buffer_length = capacity[i];
        b.length = &lengths[i];
        b.is_null = &nulls[i];
        b.error = &errors[i];
        offset += capacity[i];
    }
    if (n > 0 && mysql_stmt_bind_result(stmt.get(), binds.data()) != 0)
        connection.raiseStatementError(stmt.get());

    // Every row, fetched and stored while the caller waits.
    bool failed = false;
    connection.wait(stmt->mysql, [&] {
        std::vector<const char*> pointers(n);
        std::vector<std::string> overflow(n);
        for (;;) {
            const int rc = mysql_stmt_fetch(stmt.get());
            if (rc == MYSQL_NO_DATA)
                return;
            if (rc == 1) {
                failed = true;
                return;
            }
            for (std::size_t i = 0; i < n; ++i) {
                if (nulls[i]) {
                    pointers[i] = nullptr;
                } else if (lengths[i] > capacity[i]) {
                    overflow[i].assign(lengths[i], '\0');
                    MYSQL_BIND whole;
                    std::memset(&whole, 0, sizeof whole);
                    whole.buffer_type = MYSQL_TYPE_STRING;
                    whole.buffer = overflow[i].data();
                    whole.buffer_length = lengths[i];
                    if (mysql_stmt_fetch_column(stmt.get(), &whole, static_cast<unsigned>(i), 0) != 0) {
                        failed = true;
                        return;
                    }
                    pointers[i] = overflow[i].data();
                } else {
                    pointers[i] = static_cast<const char*>(binds[i].buffer);
                }
            }
            out.rows.append(pointers.data(), lengths.data());
        }
    });
    if (failed)
        connection.raiseStatementError(stmt.get());
    return out;
}

} // namespace

BindValue BindValue::of(const ParamValue& value)
{
    BindValue out;
    if (const auto* text = std::get_if<std::string>(&value)) {
        out.kind = Kind::Text;
        out.text = *text;
    } else if (const auto* date = std::get_if<Date>(&value)) {
        out.kind = Kind::Date;
        out.date = *date;
    }
    return out;
}

BindValue BindValue::of(const CellView& cell)
{
    BindValue out;
    if (!cell.null) {
        out.kind = Kind::Text;
        out.text = cell.text();
    }
    return out;
}

void appendQuoted(std::string& sql, Connection& connection, std::string_view value)
{
    appendQuoted(sql, connection.handle(), value);
}

std::string withQuotedValues(Connection& connection, std::string_view sql,
                             std::initializer_list<std::string_view> values)
{
    std::string out;
    auto value = values.begin();
    for (const char c : sql) {
        if (c != '?') {
            out += c;
            continue;
        }
        if (value == values.end())
            throw DbError(ErrorCategory::Statement, "The statement has more placeholders than values were given.");
        appendQuoted(out, connection, *value++);
    }
    if (value != values.end())
        throw DbError(ErrorCategory::Statement, "The statement has fewer placeholders than values were given.");
    return out;
}

SelectResult runSelect(Connection& connection, const std::string& sql, const std::vector<BindValue>& values,
                       RowStore storage)
{
    return values.empty() ? readTextResult(connection, sql, storage)
                          : readPreparedResult(connection, sql, values, storage);
}

PreparedStatement::PreparedStatement(Connection& connection, const std::string& sql)
    : m_connection(connection), m_stmt(prepareOnServer(connection, sql))
{}

unsigned long long PreparedStatement::execute(const std::vector<BindValue>& values)
{
    if (mysql_stmt_param_count(m_stmt.get()) != values.size())
        throw DbError(ErrorCategory::Statement,
                      "The statement expects " + std::to_string(mysql_stmt_param_count(m_stmt.get()))
                          + " parameter values but " + std::to_string(values.size()) + " were given.");
    bindAndExecute(m_connection, m_stmt.get(), values, m_binds, m_lengths, m_times);
    return mysql_stmt_affected_rows(m_stmt.get());
}

} // namespace kalvet
