#pragma once

#include "data/session/connection_settings.h"
#include "data/session/mysql_handles.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvet::bench {

/// The values of one row as text; nullopt for NULL.
using RawRow = std::vector<std::optional<std::string>>;

/// A connection made with the MySQL C API alone, as a hand-written client would make it: the
/// program's settings and character set, none of its data layer. The baseline of the benchmarks.
class RawConnection {
public:
    explicit RawConnection(const ConnectionSettings& settings);

    MYSQL* handle() const { return m_handle.get(); }
    /// Runs a statement and drops any rows it returns.
    void execute(std::string_view sql);
    /// Reads a (small) result whole.
    std::vector<RawRow> rows(std::string_view sql);

    [[noreturn]] void fail(std::string_view step) const;

private:
    MysqlHandle m_handle;
};

/// What walking a result saw: rows, the summed lengths of all values, and a sum over the
/// values' bytes that keeps the walk from being optimised away.
struct ResultWalk {
    std::size_t rows = 0;
    std::size_t valueBytes = 0;
    std::uint64_t checksum = 0;

    void touch(const char* value, unsigned long length);
};

/// mysql_real_query + mysql_store_result, then every row walked and every value touched with
/// mysql_fetch_lengths. The result stays held until the object goes.
class StoredResult {
public:
    StoredResult(RawConnection& connection, std::string_view sql);
    const ResultWalk& walk() const { return m_walk; }

private:
    MysqlResultHandle m_result;
    ResultWalk m_walk;
};

/// Prepares a select with one text parameter, runs it and fetches every row into buffers of
/// the columns' declared sizes, touching each value; closes the statement.
ResultWalk fetchPrepared(RawConnection& connection, std::string_view sql, std::string_view parameter);

/// A statement prepared once and run many times; every value is bound as text (NULL as NULL).
class PreparedWrite {
public:
    PreparedWrite(RawConnection& connection, std::string_view sql);
    void execute(const RawRow& values);

private:
    MysqlStmtHandle m_stmt;
    std::vector<MYSQL_BIND> m_binds;
    std::vector<unsigned long> m_lengths;
};

} // namespace kalvet::bench
