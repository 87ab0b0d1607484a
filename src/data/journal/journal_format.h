#pragma once

#include "data/dataset/change_cache.h"
#include "data/dataset/grid_selection.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvet {

/// Whose register a journal's work belongs to: the server (as the settings name it), the database
/// and the account. Work is only ever given back to the same.
struct JournalIdentity {
    std::string host;
    unsigned port = 0;
    std::string socket;
    std::string database;
    std::string user;

    bool operator==(const JournalIdentity&) const = default;
};

/// What an earlier run of the program left unsaved, as its journal kept it: data, never a
/// statement.
struct UnsavedWork {
    std::string path; ///< the journal's file
    JournalIdentity identity;
    std::int64_t lastChange = 0; ///< when it was last changed, in seconds since 1970 (UTC)
    /// The selection the work was made in.
    GridSelection selection;
    /// The changes not saved, the row that was being edited among them as if posted.
    std::vector<KeptChange> changes;
    /// The mark of a save whose COMMIT was sent and never answered, which applied the changes in
    /// state Applied; empty when none.
    std::string undecidedMark;
    /// The journal's last changes could not be read (a write cut short by a crash, a damaged file):
    /// the work is what came before them.
    bool cutShort = false;
};

/// The records of a journal of unsaved work: a header (whose register, how it is sealed, the
/// selection), then one record per move of the work (see WorkStep). Each record of a journal
/// sealed with the account's password carries a code (HMAC-SHA-256 over its place and its bytes)
/// under a key only someone who knows the password derives: a journal nobody but the account
/// could have written, record by record, none left out in between, none moved. An account without
/// a password (the system's word logs it in) seals nothing: its journal is the system account's,
/// kept by the file's owner and rights.
namespace journal_format {

/// How many times the key is derived over: about a tenth of a second, once per journal.
inline constexpr unsigned kKeyIterations = 100000;
/// Length of a journal's salt, in bytes.
inline constexpr std::size_t kSaltBytes = 16;

/// How a journal is sealed: its own salt, and whether its records carry codes (the account has
/// a password).
struct Seal {
    std::string salt;
    bool withPassword = true;
};

/// The key of a journal's codes: the account's password, over the journal's salt and whose
/// register it is.
std::string deriveKey(std::string_view password, const Seal& seal, const JournalIdentity& identity);

/// The header record and a step's record, as kept: index is the record's place in the journal
/// (the header is 0); key is the journal's key, empty for a journal sealed without a password.
std::string header(const JournalIdentity& identity, const Seal& seal, const GridSelection& selection,
                   std::string_view key);
std::string step(const WorkStep& step, std::int64_t when, std::uint64_t index, std::string_view key);

/// Why a journal's work is not given back.
enum class Problem {
    None,
    Empty,         ///< no work in it (nothing unsaved, or nothing readable)
    NotAJournal,   ///< not a journal of this program's, or of a format it does not read
    OtherRegister, ///< another server's, database's or account's
    NotAuthentic,  ///< not sealed by this account: written by someone else, or altered
};

struct Reading {
    Problem problem = Problem::None;
    UnsavedWork work; ///< with Problem::None
};

/// The work the records of a journal kept, for the register of expected. password is the current
/// account's (nothing: it has none, the system's word logs it in); columns is how many values a
/// row of the register has. Never throws: whatever the records hold, the answer is a Reading.
Reading read(const std::vector<std::string>& records, const JournalIdentity& expected,
             const std::optional<std::string>& password, std::size_t columns);

} // namespace journal_format

} // namespace kalvet
