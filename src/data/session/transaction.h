#pragma once

#include "data/session/error.h"

#include <cstdint>
#include <string>

namespace kalvet {

class Connection;

/// The transaction on the connection. Reads begin it when none is open (ensureActive) and it
/// spans them, so that a session reads in one transaction until a save; a save begins one of its
/// own (begin) and ends it with commit or rollback. A lost connection has ended it on the server:
/// it then counts as not active, without being told.
///
/// It also keeps the mark of the session's last save known to be written (see Save): the next
/// save writes its own in its place.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    /// The session's end: an open transaction is rolled back.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Connection& connection() { return m_connection; }
    /// Begun on the connection as it is now, and not ended.
    bool active() const;
    /// True when statements that change rows were sent in the active transaction.
    bool hasUncommittedWrites() const { return active() && m_writes; }

    /// For reads: connects when needed and begins the transaction unless it is active. On a
    /// cluster node a transaction that has only read is begun afresh: its reads then wait for
    /// the cluster's earlier commits.
    void ensureActive();
    /// Begins a transaction for writing; one that is open and has only read ends first.
    void begin();
    /// Called before a statement that changes rows is sent.
    void noteWrite() { m_writes = true; }
    /// Commits the active transaction (nothing when none is: one whose connection was lost has
    /// ended already). Throws DbError when the server refuses or the connection is lost; the
    /// transaction has then ended either way.
    void commit();
    /// Rolls the active transaction back; never throws: a lost connection has rolled back already.
    void rollback();

    /// Runs a read, which uses the transaction. When the connection is found lost and the
    /// transaction before it had only read (so the server's rollback lost nothing), connects
    /// again and runs the read once more.
    template <typename Read>
    decltype(auto) runReconnectingOnce(Read&& read);

    /// The mark of the session's last save found written; the next save writes its own in its place.
    const std::string& lastMark() const { return m_lastMark; }
    void setLastMark(std::string mark) { m_lastMark = std::move(mark); }

private:
    bool connectionUp() const;

    Connection& m_connection;
    bool m_active = false;
    bool m_writes = false;
    /// The connection's number of connects when the transaction began: another means it was lost.
    std::uint64_t m_connect = 0;
    std::string m_lastMark;
};

template <typename Read>
decltype(auto) Transaction::runReconnectingOnce(Read&& read)
{
    const bool wasConnected = connectionUp();
    const bool wrote = hasUncommittedWrites();
    try {
        return read();
    } catch (const DbError& error) {
        // The connection was found lost (a server restarted, a cluster node left, an idle
        // connection timed out): the server ended a transaction that had only read, so
        // connecting again and reading once more loses nothing. A connection that could not be
        // made at all is not tried again: that would only double the wait.
        if (error.category() != ErrorCategory::Connection || !wasConnected || wrote || connectionUp())
            throw;
    }
    return read();
}

} // namespace kalvet
