#pragma once

#include <vector>

namespace kalvet {

class Connection;
class Query;

/// The one transaction on the connection. It is begun by the first statement after the
/// connection was made or the last commit, and spans every statement, reads included, until a
/// commit. Ended otherwise (destroyed while active), it rolls back.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Connection& connection() { return m_connection; }
    bool active() const { return m_active; }

    /// Connects when needed and begins the transaction unless it is active. When the server
    /// dropped an idle connection meanwhile, connects again once and begins on the new one.
    void ensureActive();

    /// Commits: nothing when inactive; otherwise commits on the server, then closes every query
    /// on this transaction. When the commit fails the transaction is rolled back, the queries
    /// stay open and their applied changes count as not applied again, so nothing is lost.
    void commit();

    /// Rolls back the server transaction (when it is active) and marks the changes the queries
    /// applied in it as not applied again. Never throws: a lost connection has rolled back already.
    void rollback();

    /// True when statements that changed rows ran in the active transaction.
    bool hasUncommittedWrites() const { return m_uncommittedWrites; }
    void noteWrite() { m_uncommittedWrites = true; }

    void attach(Query* query);
    void detach(Query* query);

private:
    void ended();

    Connection& m_connection;
    bool m_active = false;
    bool m_uncommittedWrites = false;
    std::vector<Query*> m_queries;
};

} // namespace kalvet
