#include "raw_client.h"

#include <cstring>
#include <stdexcept>

namespace kalvet::bench {

namespace {

const char* optionalText(const std::string& s)
{
    return s.empty() ? nullptr : s.c_str();
}

[[noreturn]] void statementFailed(MYSQL_STMT* stmt, std::string_view step)
{
    throw std::runtime_error(std::string(step) + ": " + mysql_stmt_error(stmt));
}

MysqlStmtHandle prepare(RawConnection& connection, std::string_view sql)
{
    MysqlStmtHandle stmt(mysql_stmt_init(connection.handle()));
    if (!stmt)
        connection.fail("mysql_stmt_init");
    if (mysql_stmt_prepare(stmt.get(), sql.data(), static_cast<unsigned long>(sql.size())) != 0)
        statementFailed(stmt.get(), "mysql_stmt_prepare");
    return stmt;
}

} // namespace

void ResultWalk::touch(const char* value, unsigned long length)
{
    valueBytes += length;
    checksum += length;
    if (value && length > 0)
        checksum += static_cast<unsigned char>(value[0]) + static_cast<unsigned char>(value[length - 1]);
}

RawConnection::RawConnection(const ConnectionSettings& s) : m_handle(mysql_init(nullptr))
{
    if (!m_handle)
        throw std::runtime_error("mysql_init failed");
    mysql_options(m_handle.get(), MYSQL_SET_CHARSET_NAME, s.characterSet.c_str());
    if (!mysql_real_connect(m_handle.get(), optionalText(s.host), s.user.c_str(), s.password.c_str(),
                            optionalText(s.database), s.port, optionalText(s.socket), 0))
        fail("mysql_real_connect");
}

void RawConnection::fail(std::string_view step) const
{
    throw std::runtime_error(std::string(step) + ": " + mysql_error(m_handle.get()));
}

void RawConnection::execute(std::string_view sql)
{
    if (mysql_real_query(handle(), sql.data(), static_cast<unsigned long>(sql.size())) != 0)
        fail("mysql_real_query");
    MysqlResultHandle result(mysql_store_result(handle()));
}

std::vector<RawRow> RawConnection::rows(std::string_view sql)
{
    if (mysql_real_query(handle(), sql.data(), static_cast<unsigned long>(sql.size())) != 0)
        fail("mysql_real_query");
    MysqlResultHandle result(mysql_store_result(handle()));
    if (!result)
        fail("mysql_store_result");
    const unsigned columns = mysql_num_fields(result.get());
    std::vector<RawRow> out;
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        RawRow& values = out.emplace_back(columns);
        for (unsigned c = 0; c < columns; ++c)
            if (row[c])
                values[c] = std::string(row[c], lengths[c]);
    }
    return out;
}

StoredResult::StoredResult(RawConnection& connection, std::string_view sql)
{
    MYSQL* h = connection.handle();
    if (mysql_real_query(h, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
        connection.fail("mysql_real_query");
    m_result.reset(mysql_store_result(h));
    if (!m_result)
        connection.fail("mysql_store_result");
    const unsigned columns = mysql_num_fields(m_result.get());
    while (MYSQL_ROW row = mysql_fetch_row(m_result.get())) {
        const unsigned long* lengths = mysql_fetch_lengths(m_result.get());
        for (unsigned c = 0; c < columns; ++c)
            m_walk.touch(row[c], lengths[c]);
        ++m_walk.rows;
    }
}

ResultWalk fetchPrepared(RawConnection& connection, std::string_view sql, std::string_view parameter)
{
    MysqlStmtHandle stmt = prepare(connection, sql);

    MYSQL_BIND param;
    std::memset(&param, 0, sizeof param);
    unsigned long paramLength = parameter.size();
    param.buffer_type = MYSQL_TYPE_STRING;
    param.buffer = const_cast<char*>(parameter.data());
    param.buffer_length = paramLength;
    param.length = &paramLength;
    if (mysql_stmt_bind_param(stmt.get(), &param) != 0)
        statementFailed(stmt.get(), "mysql_stmt_bind_param");
    if (mysql_stmt_execute(stmt.get()) != 0)
        statementFailed(stmt.get(), "mysql_stmt_execute");

    MysqlResultHandle meta(mysql_stmt_result_metadata(stmt.get()));
    if (!meta)
        statementFailed(stmt.get(), "mysql_stmt_result_metadata");
    const unsigned columns = mysql_num_fields(meta.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());

    // Every column as text into a buffer of its declared size, which no value can exceed.
    std::vector<MYSQL_BIND> binds(columns);
    std::vector<std::vector<char>> buffers(columns);
    std::vector<unsigned long> lengths(columns);
    std::vector<my_bool> nulls(columns);
    for (unsigned c = 0; c < columns; ++c) {
        buffers[c].resize(fields[c].length + 1);
        MYSQL_BIND& b = binds[c];
        std::memset(&b, 0, sizeof b);
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = buffers[c].data();
        b.buffer_length = buffers[c].size();
        b.length = &lengths[c];
        b.is_null = &nulls[c];
    }
    if (mysql_stmt_bind_result(stmt.get(), binds.data()) != 0)
        statementFailed(stmt.get(), "mysql_stmt_bind_result");

    ResultWalk walk;
    for (;;) {
        const int rc = mysql_stmt_fetch(stmt.get());
        if (rc == MYSQL_NO_DATA)
            break;
        if (rc != 0)
            statementFailed(stmt.get(), rc == MYSQL_DATA_TRUNCATED ? "a value was truncated" : "mysql_stmt_fetch");
        for (unsigned c = 0; c < columns; ++c)
            walk.touch(nulls[c] ? nullptr : buffers[c].data(), nulls[c] ? 0 : lengths[c]);
        ++walk.rows;
    }
    return walk;
}

PreparedWrite::PreparedWrite(RawConnection& connection, std::string_view sql)
    : m_stmt(prepare(connection, sql)), m_binds(mysql_stmt_param_count(m_stmt.get())), m_lengths(m_binds.size())
{}

void PreparedWrite::execute(const RawRow& values)
{
    if (values.size() != m_binds.size())
        throw std::runtime_error("the statement expects " + std::to_string(m_binds.size()) + " values, not "
                                 + std::to_string(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        MYSQL_BIND& b = m_binds[i];
        std::memset(&b, 0, sizeof b);
        if (!values[i]) {
            b.buffer_type = MYSQL_TYPE_NULL;
            continue;
        }
        m_lengths[i] = values[i]->size();
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = const_cast<char*>(values[i]->data());
        b.buffer_length = m_lengths[i];
        b.length = &m_lengths[i];
    }
    if (mysql_stmt_bind_param(m_stmt.get(), m_binds.data()) != 0)
        statementFailed(m_stmt.get(), "mysql_stmt_bind_param");
    if (mysql_stmt_execute(m_stmt.get()) != 0)
        statementFailed(m_stmt.get(), "mysql_stmt_execute");
}

} // namespace kalvet::bench
