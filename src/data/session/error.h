#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kalvet {

/// What kind of step failed; lets callers react (e.g. reconnect) without parsing messages.
enum class ErrorCategory {
    Configuration, ///< connection settings missing or malformed
    Connection,    ///< the server cannot be reached or the connection was lost
    Statement,     ///< the server refused a statement
    Dataset,       ///< an operation not allowed in the dataset's state (closed, no such field...)
    Conversion,    ///< a value that does not convert to the field's or parameter's type
    Conflict,      ///< another session changed or deleted the rows a save would write
    Cancelled,     ///< the operator ended a wait for the server; nothing more of the step was done
};

/// The one error type of the data layer. The message is what the operator reads; server errors
/// keep the server's code and SQLSTATE for callers that need them.
class DbError : public std::runtime_error {
public:
    DbError(ErrorCategory category, const std::string& message, unsigned serverCode = 0, std::string sqlState = {})
        : std::runtime_error(message), m_category(category), m_serverCode(serverCode), m_sqlState(std::move(sqlState))
    {}

    ErrorCategory category() const { return m_category; }
    unsigned serverCode() const { return m_serverCode; }
    const std::string& sqlState() const { return m_sqlState; }

private:
    ErrorCategory m_category;
    unsigned m_serverCode;
    std::string m_sqlState;
};

/// A field name that no field or result column answers to; owner names the query, when there is one.
inline DbError fieldNotFound(std::string_view owner, std::string_view field)
{
    const std::string prefix = owner.empty() ? std::string() : std::string(owner) + " : ";
    return DbError(ErrorCategory::Dataset, prefix + "Field not found : \"" + std::string(field) + "\"");
}

/// A save that did not go through for a reason the operator can act on: another operator's
/// change, the server's refusal of one row, a lost connection. The message says what happened and
/// what became of the changes; the window shows it as a message, not as an unexpected error.
class SaveRefusedError : public DbError {
public:
    SaveRefusedError(ErrorCategory category, const std::string& message, unsigned serverCode = 0,
                     std::string sqlState = {})
        : DbError(category, message, serverCode, std::move(sqlState))
    {}
};

/// The operator ended a wait for the server ("Отменить"): the connection was cut, and the step
/// that waited has ended. Nothing is shown for it: the operator chose it.
class WaitCancelledError : public DbError {
public:
    WaitCancelledError() : DbError(ErrorCategory::Cancelled, "Ожидание ответа сервера отменено.") {}
};

/// A text that does not read as a date, a number... The message names the rejected text.
class ConversionError : public DbError {
public:
    explicit ConversionError(const std::string& message) : DbError(ErrorCategory::Conversion, message) {}
};

} // namespace kalvet
