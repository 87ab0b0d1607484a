#pragma once

#include <string>

namespace kalvet {

class Connection;

/// The marks saves leave in the table of commit marks (one column `token`, its primary key): a
/// save that wrote rows writes a random token of its own in its transaction, so that when the
/// answer to its COMMIT is lost, finding the token tells whether the commit was made. No other
/// transaction can write that token.
class CommitMarks {
public:
    explicit CommitMarks(std::string table) : m_table(std::move(table)) {}

    /// Writes a new mark in the open transaction, in place of the session's last one (decided long
    /// since) when there is one; returns its token. A database without the table refuses the save
    /// (SaveRefusedError naming the table).
    std::string write(Connection& connection, const std::string& lastMark) const;

    /// Whether the mark is in the table, read in the open transaction under a shared lock, which
    /// waits for a transaction that still holds the mark: the answer is final. Throws DbError when
    /// it cannot be found out now.
    bool find(Connection& connection, const std::string& mark) const;

private:
    /// "token = '<token>'", the token quoted by the client library.
    static std::string condition(Connection& connection, const std::string& token);

    std::string m_table;
};

} // namespace kalvet
