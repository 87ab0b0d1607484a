#pragma once

#include "data/date_format.h"
#include "data/field_def.h"
#include "data/mysql_handles.h"
#include "data/row_store.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kalvet {

class Connection;

/// A parameter value: NULL, a text or a date. Values always travel to the server bound, never
/// inside the statement text.
using ParamValue = std::variant<std::monostate, std::string, Date>;

/// A value to bind without copying it.
struct BindValue {
    enum class Kind { Null, Text, Date } kind = Kind::Null;
    std::string_view text;
    Date date;

    static BindValue of(const ParamValue& value);
    static BindValue of(const CellView& cell);
};

struct ResultColumn {
    std::string name;
    FieldKind kind = FieldKind::Text;
};

struct SelectResult {
    std::vector<ResultColumn> columns;
    RowStore rows;
};

/// Runs a statement that returns rows and reads all of them into storage (emptied first; its
/// memory is reused). Without values the text protocol is used; with values a server-side
/// prepared statement.
SelectResult runSelect(Connection& connection, const std::string& sql, const std::vector<BindValue>& values,
                       RowStore storage = {});

/// Appends a text value to a statement in single quotes, escaped by the client library for the
/// connection's character set, so that it reaches the server as one value and never as part of
/// the statement. For a statement with many values that runs once, where a server-side prepare
/// would cost a round trip and the binary protocol's conversions.
void appendQuoted(std::string& sql, Connection& connection, std::string_view value);
/// The same on a connected handle not yet handed to a Connection.
void appendQuoted(std::string& sql, MYSQL* handle, std::string_view value);

/// A server-side prepared statement run many times with different values (one per `?`).
class PreparedStatement {
public:
    PreparedStatement(Connection& connection, const std::string& sql);

    /// Binds the values and runs the statement; returns the number of rows it touched.
    unsigned long long execute(const std::vector<BindValue>& values);
    /// The key the server gave the row the last execution inserted.
    unsigned long long insertId() const { return mysql_stmt_insert_id(m_stmt.get()); }

private:
    Connection& m_connection;
    MysqlStmtHandle m_stmt;
    /// The binds of the values, kept from one execution to the next.
    std::vector<MYSQL_BIND> m_binds;
    std::vector<unsigned long> m_lengths;
    std::vector<MYSQL_TIME> m_times;
};

} // namespace kalvet
