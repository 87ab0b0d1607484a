#pragma once

#include "data/dataset/change_cache.h"
#include "data/save/conflict_check.h"
#include "data/session/statement.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kalvet {

class Connection;

/// Runs the statements that write a change cache's changes back, for one save: one server-side
/// prepared statement per kind of change, prepared when first needed, its placeholders resolved
/// to the result's columns once (`:NAME` takes the row as now, `:OLD_NAME` as it was before).
class ChangeWriter {
public:
    ChangeWriter(Connection& connection, const ChangeCache& changes);

    /// Runs the statement of one planned write (not a skipped one). Returns the rows it reached,
    /// and for an insert the key the server gave the new row.
    struct Result {
        unsigned long long rows = 0;
        std::optional<std::uint64_t> newKey;
    };
    Result run(const PlannedWrite& write);
    /// Prepares the statement of a kind of change unless it is prepared already (run does so too),
    /// so that a failure to prepare it is told apart from the server's refusal of one row.
    void prepare(CachedChange::Kind kind) { writerFor(kind); }

private:
    /// Where a placeholder takes its value: a result column, as the row is now or as it was.
    struct MarkerSource {
        std::size_t column;
        bool original;
    };
    struct Writer {
        std::unique_ptr<PreparedStatement> statement;
        std::vector<MarkerSource> sources;
    };

    Writer& writerFor(CachedChange::Kind kind);

    Connection& m_connection;
    const ChangeCache& m_changes;
    Writer m_writers[3];
    std::vector<BindValue> m_bound; ///< one statement's values, their storage kept from row to row
};

} // namespace kalvet
