#pragma once

#include "data/connection.h"
#include "data/query.h"
#include "data/register_table.h"
#include "data/transaction.h"

#include "test_database.h"

namespace kalvet::test {

/// The program's session on a test database: one connection, one transaction, the register's
/// grid query and the look-up query, as the window sets them up.
struct Session {
    explicit Session(const ConnectionSettings& settings)
        : connection(settings), transaction(connection), SQLQuery1("SQLQuery1", transaction),
          SQLQuery2("SQLQuery2", transaction)
    {
        registerTable::configure(SQLQuery1);
        SQLQuery1.setAfterInsert([](Query& q) { registerTable::applyNewRowDefaults(q, q.dateFormat()); });
    }

    Connection connection;
    Transaction transaction;
    Query SQLQuery1;
    Query SQLQuery2;
};

} // namespace kalvet::test
