#include "data/transaction.h"

#include "data/connection.h"
#include "data/error.h"
#include "data/query.h"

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

void Transaction::commit()
{
    if (!m_active)
        return;
    try {
        m_connection.execute("COMMIT");
    } catch (...) {
        rollback();
        throw;
    }
    m_active = false;
    m_uncommittedWrites = false;
    // Copy: closing a query does not change the list, but a listener might.
    const std::vector<Query*> queries = m_queries;
    for (Query* query : queries)
        query->closeAfterCommit();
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
    for (Query* query : m_queries)
        query->transactionRolledBack();
}

void Transaction::attach(Query* query)
{
    m_queries.push_back(query);
}

void Transaction::detach(Query* query)
{
    m_queries.erase(std::remove(m_queries.begin(), m_queries.end(), query), m_queries.end());
}

} // namespace kalvet
