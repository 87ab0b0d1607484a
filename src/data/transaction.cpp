#include "data/transaction.h"

#include "data/connection.h"
#include "data/error.h"

#include <algorithm>

namespace kalvet {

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
    if (m_active && m_connection.connected())
        return;
    const bool wasConnected = m_connection.connected();
    try {
        m_connection.execute("START TRANSACTION");
    } catch (const DbError& error) {
        // An idle connection the server has dropped (restart, timeout) is found only now; since
        // no transaction was under way, nothing is lost by connecting again.
        if (!wasConnected || error.category() != ErrorCategory::Connection)
            throw;
        m_connection.execute("START TRANSACTION");
    }
    m_active = true;
    m_uncommittedWrites = false;
}

namespace {

const char* const kNotCommittedMessage
    = "Связь с сервером прервалась при записи изменений. Программа подключилась заново и проверила: "
      "изменения не записаны. Они сохранены в таблице: нажмите «Записать изменения» ещё раз, и каждое "
      "будет записано один раз.";

const char* const kUnknownOutcomeMessage
    = "Связь с сервером прервалась при записи изменений, и проверить, записаны ли они, пока не удалось. "
      "Нажмите «Записать изменения», когда связь восстановится: программа сначала проверит, что записано, "
      "и ничего не запишет дважды.";

} // namespace

Transaction::CommitResult Transaction::commit()
{
    if (!m_active)
        return CommitResult::Committed;
    m_keepAppliedOnLoss = true;
    try {
        m_connection.execute("COMMIT");
    } catch (const DbError& error) {
        m_keepAppliedOnLoss = false;
        if (error.category() != ErrorCategory::Connection || m_connection.connected()) {
            rollback();
            throw;
        }
        // COMMIT may have reached the server and been carried out, with only the answer lost.
        m_active = false;
        m_uncommittedWrites = false;
        m_inDoubt = true;
        if (!resolveCommitInDoubt())
            throw DbError(ErrorCategory::Connection, kNotCommittedMessage, error.serverCode(), error.sqlState());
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
    tellCommitted();
    return CommitResult::Committed;
}

bool Transaction::resolveCommitInDoubt()
{
    if (!m_inDoubt)
        return false;
    bool committed = true;
    m_keepAppliedOnLoss = true;
    try {
        m_connection.connect();
        m_connection.execute("START TRANSACTION");
        for (TransactionMember* member : m_members)
            committed = committed && member->appliedChangesOutcome() != AppliedOutcome::NotCommitted;
        m_connection.execute("ROLLBACK");
    } catch (const DbError& error) {
        m_keepAppliedOnLoss = false;
        if (m_connection.connected()) {
            try {
                m_connection.execute("ROLLBACK");
            } catch (const DbError&) {}
        }
        throw DbError(ErrorCategory::Connection, std::string(kUnknownOutcomeMessage) + "\n\n" + error.what(),
                      error.serverCode(), error.sqlState());
    }
    m_keepAppliedOnLoss = false;
    m_inDoubt = false;
    if (committed) {
        // The applied changes stay marked applied: they are saved. Nothing applied in it (the
        // grid was reopened meanwhile) counts as committed too: there is nothing to write twice.
        return true;
    }
    ended();
    return false;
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
            // The connection is gone, and the server has rolled back with it.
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
