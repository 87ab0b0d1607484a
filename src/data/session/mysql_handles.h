#pragma once

#include <mysql.h>

#include <memory>

namespace kalvet {

struct MysqlCloser {
    void operator()(MYSQL* handle) const { mysql_close(handle); }
};
struct MysqlStmtCloser {
    void operator()(MYSQL_STMT* stmt) const { mysql_stmt_close(stmt); }
};
struct MysqlResultFreer {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};

using MysqlHandle = std::unique_ptr<MYSQL, MysqlCloser>;
using MysqlStmtHandle = std::unique_ptr<MYSQL_STMT, MysqlStmtCloser>;
using MysqlResultHandle = std::unique_ptr<MYSQL_RES, MysqlResultFreer>;

} // namespace kalvet
