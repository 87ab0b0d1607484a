#pragma once

#include "data/session/session_variables.h"

#include <optional>
#include <string>

namespace kalvet {

class Connection;

/// The history of the register's changes, kept by the server: the triggers of sql/schema.sql
/// write an entry for every row a statement adds, changes or deletes, in that statement's
/// transaction. The program only tells the server, in user variables of its session, what only
/// the program knows; the history's tables it may read and never write.
namespace change_history {

inline constexpr const char* kEntriesTable = "kalvet_history";
inline constexpr const char* kValuesTable = "kalvet_history_values";
/// The view that counts the history's triggers on the register (the operators' accounts may not
/// see triggers themselves), and how many there are when all are there.
inline constexpr const char* kTriggersView = "kalvet_triggers";
inline constexpr int kTriggerCount = 3;

/// Who the program runs for: the operating system's account and computer, and the program's
/// version. Recorded beside the database account the server verified.
struct OperatorIdentity {
    std::string osUser;
    std::string computer;
    std::string version;
};

/// The session variables that hand the identity to the triggers (an empty name as NULL).
SessionVariables identityVariables(const OperatorIdentity& identity);

/// Marks the next row the session inserts as a person restored from the deleted row with the
/// given key (its entry's kind is then "restored"), or with std::nullopt no more. A restored row's
/// insert is sent between the two, in the same transaction.
void markRestoredFrom(Connection& connection, const std::optional<std::string>& key);

} // namespace change_history

} // namespace kalvet
