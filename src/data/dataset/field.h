#pragma once

#include "data/session/error.h"
#include "data/session/field_def.h"
#include "data/session/row_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalvet {

class Query;
struct ShortDateFormat;

/// The current row a field reads and writes: the row of its dataset the cursor is on, or the row
/// being edited or inserted.
class CurrentRecord {
public:
    virtual CellView currentCell(int column) const = 0;
    virtual void writeCurrent(int column, std::optional<std::string> value) = 0;
    /// The format a date field reads and writes its text form in.
    virtual const ShortDateFormat& dateFormat() const = 0;

protected:
    ~CurrentRecord() = default;
};

/// One column of a query's current row. Reads give the value of the current row (of the row
/// being edited while the query is in edit or insert state); writes need edit or insert state.
class Field {
public:
    Field(CurrentRecord& record, FieldDef def);
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    const FieldDef& def() const { return m_def; }
    const std::string& name() const { return m_def.name; }
    FieldKind kind() const { return m_def.kind; }
    bool required() const { return m_def.required; }

    /// 1-based position of the bound column in the query's result; 0 while unbound.
    int position() const { return m_column + 1; }
    /// 0-based result column, -1 while unbound.
    int column() const { return m_column; }

    bool isNull() const;
    /// The text form: digits, the short date, NULL as empty.
    std::string asText() const;
    /// NULL reads as 0; a 64-bit value gives its low 32 bits.
    std::int32_t asInt32() const;
    std::int64_t asInt64() const;
    /// Days since 30 December 1899 with the time as fraction; NULL reads as 0.
    double asDateTime() const;

    /// The empty text makes the value NULL. A non-number into an integer field or a non-date into
    /// a date field throws ConversionError and changes nothing.
    void setAsText(std::string_view text);
    /// The value in the server's text form (dates yyyy-mm-dd; std::nullopt for NULL), as it was
    /// stored: an empty text stays an empty text in a text field. A value of any other kind is
    /// checked as setAsText checks the operator's typed one (an empty one is not a value there) and
    /// throws ConversionError, changing nothing, when it is not of the field's kind.
    void setAsStored(const std::optional<std::string>& value);
    void setAsInt32(std::int32_t value);
    /// An integer into a date field throws: there is no conversion.
    void setAsDateTime(double value);
    void clear();

private:
    /// The query binds its fields to the columns of each result.
    friend class Query;
    CellView current() const;
    void write(std::optional<std::string> value);
    [[noreturn]] void conversionFailure(const std::string& what) const;

    CurrentRecord& m_record;
    FieldDef m_def;
    int m_column = -1;
};

/// The error of a required field left empty when its row is posted.
DbError requiredNotSupplied(const std::string& field);

/// Checks a value as a row holds it (digits, dates as the server writes them) by the rules a typed
/// value follows: a required field is not empty, an integer field holds a whole number, a date
/// field a date (or the zero date a register may hold). A text too long for its column is the
/// server's to refuse, as a typed one is.
/// Throws the error the typed value would get (requiredNotSupplied, ConversionError).
void checkStoredValue(const FieldDef& def, const std::optional<std::string>& value);

} // namespace kalvet
