#include "data/dataset/field.h"

#include "base/text.h"
#include "base/utf8.h"
#include "data/dataset/date_format.h"
#include "data/dataset/text_form.h"
#include "data/session/error.h"

#include <cstdlib>

namespace kalvet {

namespace {

// A whole number as an operator types it: blanks around it and a '+' before it are allowed.
template <typename T>
std::optional<T> parseWhole(std::string_view text)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    return parseInteger<T>(text);
}

const char* kindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Int32:
    case FieldKind::Int64: return "integer";
    case FieldKind::Date: return "date";
    case FieldKind::DateTime: return "date and time";
    case FieldKind::Float: return "number";
    default: return "text";
    }
}

// "dd.mm.yyyy" or "dd.mm.yyyy hh:mm[:ss]" in the operator's format.
DateTime parseShortDateTime(std::string_view text, const ShortDateFormat& format)
{
    std::string_view datePart = trimmed(text), timePart;
    const std::size_t space = datePart.find(' ');
    if (space != std::string_view::npos) {
        timePart = trimmed(datePart.substr(space + 1));
        datePart = datePart.substr(0, space);
    }
    DateTime value;
    value.date = parseShortDate(datePart, format);
    if (!timePart.empty()) {
        int parts[3] = {0, 0, 0};
        int count = 0;
        std::string_view rest = timePart;
        while (count < 3) {
            const std::size_t colon = rest.find(':');
            const auto number = parseWhole<int>(rest.substr(0, colon));
            if (!number)
                throw ConversionError("\"" + std::string(text) + "\" is not a valid date and time");
            parts[count++] = *number;
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
        if (count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59 || parts[0] < 0 || parts[1] < 0
            || parts[2] < 0)
            throw ConversionError("\"" + std::string(text) + "\" is not a valid date and time");
        value.hour = parts[0];
        value.minute = parts[1];
        value.second = parts[2];
    }
    return value;
}

} // namespace

Field::Field(CurrentRecord& record, FieldDef def) : m_record(record), m_def(std::move(def)) {}

CellView Field::current() const
{
    return m_record.currentCell(m_column);
}

void Field::write(std::optional<std::string> value)
{
    m_record.writeCurrent(m_column, std::move(value));
}

void Field::conversionFailure(const std::string& what) const
{
    throw ConversionError(what + " for the " + kindName(m_def.kind) + " field \"" + m_def.name + "\"");
}

bool Field::isNull() const
{
    return current().null;
}

std::string Field::asText() const
{
    return textForm(m_def.kind, current(), m_record.dateFormat());
}

std::int64_t Field::asInt64() const
{
    const CellView cell = current();
    if (cell.null)
        return 0;
    switch (m_def.kind) {
    case FieldKind::Int32:
    case FieldKind::Int64:
    case FieldKind::Text:
    case FieldKind::Other:
        if (const auto value = parseWhole<std::int64_t>(cell.text()))
            return *value;
        conversionFailure("\"" + std::string(cell.text()) + "\" is not a valid integer");
    case FieldKind::Float: return static_cast<std::int64_t>(std::strtod(std::string(cell.text()).c_str(), nullptr));
    default: conversionFailure("A date cannot be read as an integer");
    }
}

std::int32_t Field::asInt32() const
{
    // The low 32 bits, as a 64-bit key read as a 32-bit integer gives them.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(asInt64())));
}

double Field::asDateTime() const
{
    const CellView cell = current();
    if (cell.null)
        return 0;
    switch (m_def.kind) {
    case FieldKind::Date:
    case FieldKind::DateTime:
        if (const auto value = parseSqlDateTime(cell.text()))
            return toDateTimeNumber(*value);
        return 0; // a zero date
    case FieldKind::Text: return toDateTimeNumber(parseShortDateTime(cell.text(), m_record.dateFormat()));
    case FieldKind::Float: return std::strtod(std::string(cell.text()).c_str(), nullptr);
    default: conversionFailure("An integer cannot be read as a date");
    }
}

void Field::setAsText(std::string_view text)
{
    if (text.empty()) {
        clear();
        return;
    }
    switch (m_def.kind) {
    case FieldKind::Int32:
        if (const auto value = parseWhole<std::int32_t>(text))
            return write(std::to_string(*value));
        conversionFailure("\"" + std::string(text) + "\" is not a valid integer");
    case FieldKind::Int64:
        if (const auto value = parseWhole<std::int64_t>(text))
            return write(std::to_string(*value));
        conversionFailure("\"" + std::string(text) + "\" is not a valid integer");
    case FieldKind::Date: return write(formatSqlDate(parseShortDate(text, m_record.dateFormat())));
    case FieldKind::DateTime: return write(formatSqlDateTime(parseShortDateTime(text, m_record.dateFormat())));
    case FieldKind::Float: {
        const std::string copy(trimmed(text));
        char* end = nullptr;
        std::strtod(copy.c_str(), &end);
        if (copy.empty() || *end != '\0')
            conversionFailure("\"" + std::string(text) + "\" is not a valid number");
        return write(copy);
    }
    default: return write(std::string(text));
    }
}

void Field::setAsStored(const std::optional<std::string>& value)
{
    if (!value)
        return clear();
    if (m_def.kind == FieldKind::Text || m_def.kind == FieldKind::Other)
        return write(*value);
    if (value->empty())
        conversionFailure("An empty text is not a value");
    // Through the operator's text form, so that it is checked exactly as a typed value is.
    setAsText(textForm(m_def.kind, CellView{value->data(), static_cast<std::uint32_t>(value->size()), false},
                       m_record.dateFormat()));
}

void Field::setAsInt32(std::int32_t value)
{
    if (m_def.kind == FieldKind::Date || m_def.kind == FieldKind::DateTime)
        conversionFailure("An integer cannot be written");
    write(std::to_string(value));
}

void Field::setAsDateTime(double value)
{
    const DateTime dt = fromDateTimeNumber(value);
    switch (m_def.kind) {
    case FieldKind::Date: return write(formatSqlDate(dt.date));
    case FieldKind::DateTime: return write(formatSqlDateTime(dt));
    case FieldKind::Text:
    case FieldKind::Other: return write(formatShortDateTime(dt, m_record.dateFormat()));
    default: conversionFailure("A date cannot be written");
    }
}

void Field::clear()
{
    write(std::nullopt);
}

DbError requiredNotSupplied(const std::string& field)
{
    return DbError(ErrorCategory::Dataset, "Field \"" + field + "\" is required, but not supplied.");
}

void checkStoredValue(const FieldDef& def, const std::optional<std::string>& value)
{
    if (!value) {
        if (def.required)
            throw requiredNotSupplied(def.name);
        return;
    }
    const std::string& text = *value;
    const auto refuse = [&](const std::string& what) {
        throw ConversionError("\"" + text + "\" is not a valid " + what + " for the " + kindName(def.kind) + " field \""
                              + def.name + "\"");
    };
    switch (def.kind) {
    case FieldKind::Int32:
        if (!parseInteger<std::int32_t>(text))
            refuse("integer");
        return;
    case FieldKind::Int64:
        if (!parseInteger<std::int64_t>(text))
            refuse("integer");
        return;
    case FieldKind::Date:
    case FieldKind::DateTime:
        if (!parseSqlDateTime(text) && text.find_first_not_of("0-: ") != std::string::npos)
            refuse(def.kind == FieldKind::Date ? "date" : "date and time");
        return;
    default: return; // a text too long for its column is the server's to refuse, as a typed one is
    }
}

} // namespace kalvet
