#pragma once

#include "base/date.h"
#include "data/session/error.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvet {

class Query;

/// What an entry of the history of changes says happened to a row.
enum class HistoryKind { Added, Changed, Deleted, Restored };

/// One column of an entry: its value before and after (std::nullopt for NULL), in the server's
/// text form (dates as yyyy-mm-dd).
struct HistoryValue {
    std::string column;
    std::optional<std::string> oldValue;
    std::optional<std::string> newValue;
};

/// One entry of the history: who changed which row how, and when.
struct HistoryEntry {
    std::string id;
    DateTime changedUtc;  ///< the server's time, in UTC
    std::string account;  ///< the database account (its name and the address it connected from)
    std::string osUser;   ///< the operating system's account, as the program told it; empty when unknown
    std::string computer; ///< likewise the computer
    std::string version;  ///< likewise the program's version
    std::string rowKey;
    HistoryKind kind = HistoryKind::Changed;
    std::optional<std::string> restoredFrom; ///< a restored row: the key of the deleted row
    std::string fullName;                    ///< FIO after the change (before it, for a deletion)
    /// The columns the entry holds, in the register's column order: those that changed, or all of
    /// an added or a deleted row (readRowHistory; findDeletedPersons leaves them out).
    std::vector<HistoryValue> values;
    /// A deletion: the key of the newest row restored from it, when it has been restored.
    std::optional<std::string> restoredAs;
};

/// The database keeps no history of changes (its schema predates it), or the account may not read
/// it. The message says so in the operator's words and what the administrator must do.
class HistoryUnavailableError : public DbError {
public:
    HistoryUnavailableError(const std::string& message, unsigned serverCode)
        : DbError(ErrorCategory::Statement, message, serverCode)
    {}
};

/// The history of the row with the given key, newest entry first, each with its values; read on
/// the look-up query, left closed. Throws HistoryUnavailableError where no history is kept.
std::vector<HistoryEntry> readRowHistory(Query& lookUp, std::string_view rowKey);

/// The deleted persons a search looks for: deleted within [fromUtc, toUtc), whose full name
/// begins with namePrefix (taken literally; empty: every name).
struct DeletedPersonsSearch {
    DateTime fromUtc;
    DateTime toUtc;
    std::string namePrefix;
};

/// The most deletions one search lists.
inline constexpr std::size_t kDeletedPersonsLimit = 1000;

/// The deletions the search finds, newest first, at most kDeletedPersonsLimit, without their
/// values; read on the look-up query, left closed. Throws HistoryUnavailableError where no history
/// is kept.
std::vector<HistoryEntry> findDeletedPersons(Query& lookUp, const DeletedPersonsSearch& search);

/// The values of one entry, in the register's column order.
std::vector<HistoryValue> readEntryValues(Query& lookUp, const std::string& entryId);

} // namespace kalvet
