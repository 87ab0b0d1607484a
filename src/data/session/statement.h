#pragma once

#include "base/date.h"
#include "data/session/field_def.h"
#include "data/session/mysql_handles.h"
#include "data/session/row_store.h"
#include "data/session/sql_text.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kalvet {

class Connection;

/// A parameter value: NULL, a text or a date. Values always travel to the server bound, never
/// inside the statement text.
using ParamValue = std::variant<std::monostate, std::string, Date>;

/// A named parameter of a statement (`:NAME`) and its value.
struct QueryParam {
    std::string name;
    ParamValue value;
};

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

/// Appends a text value to a statement, quoted for the connection (see the other appendQuoted);
/// connects first when needed.
void appendQuoted(std::string& sql, Connection& connection, std::string_view value);

/// One of the program's own statements with each `?` in it replaced by the next of values, quoted
/// for the connection (see appendQuoted): for a statement that runs once, where preparing it on the
/// server would cost a round trip. The statement holds no `?` but its placeholders.
std::string withQuotedValues(Connection& connection, std::string_view sql,
                             std::initializer_list<std::string_view> values);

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
