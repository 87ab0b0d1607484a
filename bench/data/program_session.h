#pragma once

#include "data/connection.h"
#include "data/query.h"
#include "data/register_table.h"
#include "data/transaction.h"

namespace kalvet::bench {

/// The program's database session as its main window sets it up: one connection, one
/// transaction and the register's grid query.
struct ProgramSession {
    explicit ProgramSession(const ConnectionSettings& settings)
        : connection(settings), transaction(connection), SQLQuery1("SQLQuery1", transaction)
    {
        registerTable::configure(SQLQuery1);
        SQLQuery1.setAfterInsert([](Query& q) { registerTable::applyNewRowDefaults(q, q.dateFormat()); });
    }

    Connection connection;
    Transaction transaction;
    Query SQLQuery1;
};

} // namespace kalvet::bench
