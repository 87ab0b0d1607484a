#pragma once

#include "data/change_cache.h"

#include <vector>

namespace kalvet {

class Connection;

/// What runs in a transaction and must hear how it ends: a query. It joins the transaction for
/// its lifetime (Transaction::join and leave); the transaction knows its members only as this.
class TransactionMember {
public:
    /// The transaction committed: the member's rows are no longer those of a transaction.
    virtual void transactionCommitted() = 0;
    /// The transaction rolled back: the changes the member applied in it count as not applied.
    virtual void transactionRolledBack() = 0;
    /// After a commit whose answer was lost: whether what the member applied is in the table,
    /// read on the new connection.
    virtual AppliedOutcome appliedChangesOutcome() = 0;

protected:
    ~TransactionMember() = default;
};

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

    enum class CommitResult {
        Committed,
        /// The connection was lost after COMMIT was sent; connected again, the changes were
        /// found in the table.
        CommittedAnswerLost,
    };

    /// Commits: nothing when inactive; otherwise commits on the server, then tells every member
    /// (a query closes). When the commit fails the transaction is rolled back, the queries
    /// stay open and their applied changes count as not applied again, so nothing is lost.
    /// When the connection is lost after COMMIT was sent, the server may or may not have
    /// committed: the transaction connects again and finds out (see resolveCommitInDoubt); not
    /// committed, it throws with the changes pending again.
    CommitResult commit();

    /// True after a lost commit whose outcome could not be found out yet; the applied changes
    /// are then neither pending nor saved, and the next save must resolve it first.
    bool commitInDoubt() const { return m_inDoubt; }
    /// Connects and finds out whether the commit in doubt was made: true when it was (the
    /// applied changes count as saved; changes made since stay pending); false when not (every
    /// applied change is pending again). Throws, staying in doubt, when it cannot be found out.
    bool resolveCommitInDoubt();

    /// Rolls back the server transaction (when it is active) and marks the changes the queries
    /// applied in it as not applied again. Never throws: a lost connection has rolled back already.
    void rollback();

    /// True when statements that changed rows ran in the active transaction.
    bool hasUncommittedWrites() const { return m_uncommittedWrites; }
    void noteWrite() { m_uncommittedWrites = true; }

    /// A member runs in this transaction until it leaves; it must leave before it is destroyed.
    void join(TransactionMember& member);
    void leave(TransactionMember& member);

private:
    void ended();
    void tellCommitted();

    Connection& m_connection;
    bool m_active = false;
    bool m_uncommittedWrites = false;
    bool m_inDoubt = false;
    /// While a commit's outcome is unknown, a lost connection must not count the applied changes
    /// as rolled back.
    bool m_keepAppliedOnLoss = false;
    std::vector<TransactionMember*> m_members;
};

} // namespace kalvet
