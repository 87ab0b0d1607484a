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

    /// The statements that write a mark, their values as `?`: a new mark (the token), and a mark in
    /// place of the session's last one (the new token, the last token). A save sends them; the
    /// account's rights are checked against them.
    std::string insertStatement() const;
    std::string replaceStatement() const;

    /// Writes a new mark in the open transaction, in place of the session's last one (decided long
    /// since) when there is one; returns its token. A database without the table refuses the save
    /// (SaveRefusedError naming the table).
    std::string write(Connection& connection, const std::string& lastMark) const;

    /// Whether the mark is in the table, read in the open transaction under a shared lock, which
    /// waits for a transaction that still holds the mark: the answer is final. Throws DbError when
    /// it cannot be found out now.
    bool find(Connection& connection, const std::string& mark) const;

private:
    std::string m_table;
};

} // namespace kalvet
