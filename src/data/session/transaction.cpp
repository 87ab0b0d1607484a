#include "data/session/transaction.h"

#include "data/session/connection.h"

namespace kalvet {

Transaction::Transaction(Connection& connection) : m_connection(connection) {}

Transaction::~Transaction()
{
    rollback();
}

bool Transaction::connectionUp() const
{
    return m_connection.connected();
}

bool Transaction::active() const
{
    return m_active && m_connection.connected() && m_connection.connectCount() == m_connect;
}

void Transaction::ensureActive()
{
    if (active()) {
        // A cluster node makes a read wait for the cluster's earlier commits only at the start of
        // a transaction: one that has only read is begun afresh, so that every read sees what
        // the cluster acknowledged before it.
        if (!m_connection.onCluster() || m_writes)
            return;
        rollback();
    }
    begin();
}

void Transaction::begin()
{
    // START TRANSACTION ends an open transaction first; one of reads only loses nothing by that.
    m_connection.execute("START TRANSACTION");
    m_active = true;
    m_writes = false;
    m_connect = m_connection.connectCount();
}

void Transaction::commit()
{
    const bool open = active();
    m_active = false;
    if (open)
        m_connection.execute("COMMIT");
}

void Transaction::rollback()
{
    if (!active()) {
        m_active = false;
        return;
    }
    m_active = false;
    try {
        m_connection.execute("ROLLBACK");
    } catch (const DbError&) {
        // The connection is gone, and the server has rolled back with it; or, on a cluster, the
        // transaction was aborted already and its ROLLBACK answers so.
    }
}

} // namespace kalvet
