#include "data/transaction.h"

#include "data/connection.h"
#include "data/save_messages.h"
#include "data/statement.h"

#include <mysqld_error.h>

#include <algorithm>
#include <random>

namespace kalvet {

namespace {

// 128 random bits as 32 hexadecimal digits: no other commit ever writes the same mark.
std::string newToken()
{
    std::random_device random;
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (int word = 0; word < 4; ++word) {
        std::uint32_t bits = random();
        for (int i = 0; i < 8; ++i, bits >>= 4)
            token += digits[bits & 0xF];
    }
    return token;
}

} // namespace

Transaction::Transaction(Connection& connection) : m_connection(connection)
{
    // A lost connection has ended the server transaction: forget it, keep the cached changes.
    m_connection.setLossHandler([this] { ended(); });
}

Transaction::~Transaction()
{
    m_connection.setLossHandler({});
    rollback();
}

void Transaction::ensureActive()
{
    if (m_active && m_connection.connected()) {
        // A cluster node makes a read wait for the cluster's earlier commits only at the start of
        // a transaction: one that has only read is begun afresh, so that every read sees what
        // the cluster acknowledged before it.
        if (!m_connection.onCluster() || m_uncommittedWrites)
            return;
        m_connection.execute("ROLLBACK");
        m_active = false;
    }
    m_connection.execute("START TRANSACTION");
    m_active = true;
    m_uncommittedWrites = false;
}

Transaction::RunStart Transaction::runStart() const
{
    return {m_connection.connected(), m_uncommittedWrites, m_writesSent};
}

bool Transaction::mayRunAgain(const DbError& error, const RunStart& start) const
{
    // The connection was found lost (a server restarted, a cluster node left, an idle connection
    // timed out) before anything was written: the server ended a transaction that had only read,
    // so connecting again and running once more loses and doubles nothing. A connection that was
    // not there to begin with failed to connect: trying again would only double the wait.
    return error.category() == ErrorCategory::Connection && start.connected && !start.wrote
        && m_writesSent == start.writesSent && !m_connection.connected();
}

std::string Transaction::markCondition(const std::string& token)
{
    std::string condition = "token = ";
    appendQuoted(condition, m_connection, token);
    return condition;
}

std::string Transaction::writeCommitMark()
{
    const std::string token = newToken();
    const std::string table = "`" + m_marksTable + "`";
    try {
        // The session's previous mark, decided long since, becomes this one in one statement; the
        // session's first save (or one whose last mark was cleared away) inserts it.
        const std::string replace = "UPDATE " + table + " SET " + markCondition(token)
            + ", saved_at = CURRENT_TIMESTAMP WHERE " + markCondition(m_lastToken);
        if (m_lastToken.empty() || m_connection.execute(replace) != 1)
            m_connection.execute("INSERT INTO " + table + " SET " + markCondition(token));
    } catch (const DbError& error) {
        if (error.serverCode() == ER_NO_SUCH_TABLE)
            throw SaveRefusedError(ErrorCategory::Configuration, save_messages::missingMarksTable(m_marksTable),
                                   error.serverCode(), error.sqlState());
        throw;
    }
    return token;
}

Transaction::CommitResult Transaction::commit()
{
    if (!m_active)
        return CommitResult::Committed;
    const bool wrote = m_uncommittedWrites;
    std::string token;
    m_keepAppliedOnLoss = true;
    try {
        if (wrote && !m_marksTable.empty())
            token = writeCommitMark();
        m_connection.execute("COMMIT");
    } catch (const DbError& error) {
        m_keepAppliedOnLoss = false;
        const bool lost = error.category() == ErrorCategory::Connection && !m_connection.connected();
        if (lost && !wrote) {
            // Nothing was written: whatever became of the COMMIT, nothing is lost or in doubt.
            tellCommitted();
            return CommitResult::Committed;
        }
        if (!lost || token.empty()) {
            // Refused, or lost before COMMIT was sent: the server has not committed.
            rollback();
            throw;
        }
        // COMMIT may have reached the server and been carried out, with only the answer lost.
        m_active = false;
        m_uncommittedWrites = false;
        m_inDoubt = true;
        m_doubtToken = token;
        if (resolveCommitInDoubt() == Outcome::NotMade)
            throw SaveRefusedError(ErrorCategory::Connection, save_messages::notCommitted(), error.serverCode(),
                                   error.sqlState());
        tellCommitted();
        return CommitResult::CommittedAnswerLost;
    } catch (...) {
        m_keepAppliedOnLoss = false;
        rollback();
        throw;
    }
    m_keepAppliedOnLoss = false;
    m_active = false;
    m_uncommittedWrites = false;
    if (!token.empty())
        m_lastToken = token;
    tellCommitted();
    return CommitResult::Committed;
}

Transaction::Outcome Transaction::resolveCommitInDoubt()
{
    if (!m_inDoubt)
        return Outcome::Made;
    if (m_marksTable.empty())
        throw SaveRefusedError(ErrorCategory::Connection,
                               save_messages::unconfirmed("The database has no table of commit marks."));
    bool made = false;
    m_keepAppliedOnLoss = true;
    try {
        m_connection.connect();
        // A shared lock waits for a transaction still holding the mark: the answer is final.
        m_connection.execute("START TRANSACTION");
        made = runSelect(m_connection,
                         "SELECT token FROM `" + m_marksTable + "` WHERE " + markCondition(m_doubtToken)
                             + " LOCK IN SHARE MODE",
                         {})
                   .rows.size()
            == 1;
        m_connection.execute("ROLLBACK");
    } catch (const DbError& error) {
        m_keepAppliedOnLoss = false;
        if (m_connection.connected()) {
            try {
                m_connection.execute("ROLLBACK");
            } catch (const DbError&) {}
        }
        m_active = false;
        throw SaveRefusedError(ErrorCategory::Connection, save_messages::unconfirmed(error.what()), error.serverCode(),
                               error.sqlState());
    }
    m_keepAppliedOnLoss = false;
    m_active = false;
    m_uncommittedWrites = false;
    m_inDoubt = false;
    if (made) {
        m_lastToken = m_doubtToken;
        const std::vector<TransactionMember*> members = m_members;
        for (TransactionMember* member : members)
            member->unconfirmedCommitMade();
        return Outcome::Made;
    }
    for (TransactionMember* member : m_members)
        member->transactionRolledBack();
    return Outcome::NotMade;
}

void Transaction::tellCommitted()
{
    // Copy: closing a query does not change the list, but a listener might.
    const std::vector<TransactionMember*> members = m_members;
    for (TransactionMember* member : members)
        member->transactionCommitted();
}

void Transaction::rollback()
{
    if (m_active && m_connection.connected()) {
        try {
            m_connection.execute("ROLLBACK");
        } catch (const DbError&) {
            // The connection is gone, and the server has rolled back with it; or, on a cluster,
            // the transaction was aborted already and its ROLLBACK answers so.
        }
    }
    ended();
}

void Transaction::ended()
{
    m_active = false;
    m_uncommittedWrites = false;
    // A commit in doubt may have saved the applied changes: they must not become pending.
    if (m_keepAppliedOnLoss || m_inDoubt)
        return;
    for (TransactionMember* member : m_members)
        member->transactionRolledBack();
}

void Transaction::join(TransactionMember& member)
{
    m_members.push_back(&member);
}

void Transaction::leave(TransactionMember& member)
{
    m_members.erase(std::remove(m_members.begin(), m_members.end(), &member), m_members.end());
}

} // namespace kalvet
