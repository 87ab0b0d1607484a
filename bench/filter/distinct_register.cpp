#include "distinct_register.h"

#include "raw_client.h"

#include <stdexcept>
#include <string>

namespace kalvet::bench {

namespace {

long long number(RawConnection& connection, const std::string& sql)
{
    const auto rows = connection.rows(sql);
    if (rows.empty() || rows.front().empty() || !rows.front().front())
        throw std::runtime_error("no value from: " + sql);
    return std::stoll(*rows.front().front());
}

} // namespace

ConnectionSettings distinctNameRegister(const ConnectionSettings& original)
{
    ConnectionSettings copy = original;
    copy.database = original.database + "_distinct_fio";
    const std::string source = "`" + original.database + "`.spisok";
    const std::string target = "`" + copy.database + "`.spisok";

    RawConnection connection(original);
    const long long rows = number(connection, "select count(*) from " + source);
    connection.execute("create database if not exists `" + copy.database
                       + "` character set utf8mb4 collate utf8mb4_unicode_520_ci");
    connection.execute("create table if not exists " + target + " like " + source);
    if (number(connection, "select count(distinct FIO) from " + target) == rows
        && number(connection, "select count(*) from " + target) == rows)
        return copy;

    connection.execute("truncate table " + target);
    connection.execute("insert into " + target + " select * from " + source);
    connection.execute("update " + target + " set FIO = concat(left(coalesce(FIO, ''), 60), ' ', PR_KEY)");
    connection.execute("analyze table " + target);
    if (number(connection, "select count(distinct FIO) from " + target) != rows)
        throw std::runtime_error("the copy of the register does not hold distinct full names");
    return copy;
}

} // namespace kalvet::bench
