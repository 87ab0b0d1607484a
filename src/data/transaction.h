#pragma once

#include "data/error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kalvet {

class Connection;

/// What runs in a transaction and must hear how it ends: a query. It joins the transaction for
/// its lifetime (Transaction::join and leave); the transaction knows its members only as this.
class TransactionMember {
public:
    /// The transaction committed: the member's rows are no longer those of a transaction.
    virtual void transactionCommitted() = 0;
    /// The transaction rolled back, or a commit whose answer was lost was found not made: the
    /// changes the member applied in it count as not applied.
    virtual void transactionRolledBack() = 0;
    /// A commit whose answer was lost was found made, after the member went on: the changes it
    /// applied are saved; those made to the same rows since are still to be written.
    virtual void unconfirmedCommitMade() = 0;

protected:
    ~TransactionMember() = default;
};

/// The one transaction on the connection. It is begun by the first statement after the
/// connection was made or the last commit, and spans every statement, reads included, until a
/// commit. Ended otherwise (destroyed while active), it rolls back.
///
/// A commit that wrote rows also writes a mark of its own, a random token, into the marks table,
/// in the same transaction. When the answer to COMMIT is lost, only that mark can tell whether
/// the commit was made: no other transaction can write it.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Connection& connection() { return m_connection; }
    bool active() const { return m_active; }

    /// The table commits write their marks into (one column `token`, its primary key). Without
    /// it a commit whose answer was lost cannot be decided and stays in doubt.
    void setCommitMarks(std::string table) { m_marksTable = std::move(table); }

    /// Connects when needed and begins the transaction unless it is active. On a cluster node a
    /// transaction that has only read is begun afresh: its reads then wait for the cluster.
    void ensureActive();

    /// Runs work, which uses the transaction. When the connection is found lost and neither the
    /// transaction before nor the work has sent a write (so the server's rollback lost nothing),
    /// connects again and runs the work once more.
    template <typename Work>
    decltype(auto) runReconnectingOnce(Work&& work);

    enum class CommitResult {
        Committed,
        /// The connection was lost after COMMIT was sent; connected again, the commit was found
        /// made.
        CommittedAnswerLost,
    };

    /// Commits: nothing when inactive; otherwise writes the commit's mark when rows were
    /// written, commits on the server, then tells every member (a query closes). When the
    /// commit fails the transaction is rolled back, the queries stay open and their applied
    /// changes count as not applied again, so nothing is lost. When the connection is lost after
    /// COMMIT was sent, the commit is in doubt: the transaction connects again and decides it
    /// by its mark (see resolveCommitInDoubt); not made, or not decidable yet, it throws
    /// SaveRefusedError with every change kept.
    CommitResult commit();

    /// True after a lost commit that could not be decided yet: the changes applied in it are
    /// neither pending nor saved until it is.
    bool commitInDoubt() const { return m_inDoubt; }
    enum class Outcome { Made, NotMade };
    /// Connects and looks for the mark of the commit in doubt, waiting for a transaction that
    /// still holds it: Made (the members' applied changes are saved, changes made since stay to
    /// be written) or NotMade (every applied change is pending again). Throws SaveRefusedError,
    /// staying in doubt, when it cannot be found out now.
    Outcome resolveCommitInDoubt();
    /// The operator let the changes of the commit in doubt go: nothing is decided any more.
    void abandonCommitInDoubt() { m_inDoubt = false; }

    /// Rolls back the server transaction (when it is active) and marks the changes the queries
    /// applied in it as not applied again. Never throws: a lost connection has rolled back already.
    void rollback();

    /// True when statements that change rows were sent in the active transaction.
    bool hasUncommittedWrites() const { return m_uncommittedWrites; }
    /// Called before a statement that changes rows is sent.
    void noteWrite()
    {
        m_uncommittedWrites = true;
        ++m_writesSent;
    }

    /// A member runs in this transaction until it leaves; it must leave before it is destroyed.
    void join(TransactionMember& member);
    void leave(TransactionMember& member);

private:
    void ended();
    void tellCommitted();
    /// "token = '<token>'", the token quoted by the client library.
    std::string markCondition(const std::string& token);
    /// Writes this commit's mark (in place of the session's last one, decided long since); returns its token.
    std::string writeCommitMark();
    /// What runReconnectingOnce notes before it runs its work.
    struct RunStart {
        bool connected;
        bool wrote;
        std::uint64_t writesSent;
    };
    RunStart runStart() const;
    /// Whether the connection loss in error may be repaired by connecting and running again.
    bool mayRunAgain(const DbError& error, const RunStart& start) const;

    Connection& m_connection;
    bool m_active = false;
    bool m_uncommittedWrites = false;
    std::uint64_t m_writesSent = 0;
    bool m_inDoubt = false;
    std::string m_marksTable;
    std::string m_doubtToken; ///< the mark of the commit in doubt
    std::string m_lastToken;  ///< the mark of the last commit known made, replaced by the next
    /// While a commit's outcome is unknown, a lost connection must not count the applied changes
    /// as rolled back.
    bool m_keepAppliedOnLoss = false;
    std::vector<TransactionMember*> m_members;
};

template <typename Work>
decltype(auto) Transaction::runReconnectingOnce(Work&& work)
{
    const RunStart start = runStart();
    try {
        return work();
    } catch (const DbError& error) {
        if (!mayRunAgain(error, start))
            throw;
    }
    return work();
}

} // namespace kalvet
