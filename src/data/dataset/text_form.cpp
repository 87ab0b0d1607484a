#include "data/dataset/text_form.h"

namespace kalvet {

std::string textForm(FieldKind kind, const CellView& cell, const ShortDateFormat& format)
{
    if (cell.null)
        return {};
    switch (kind) {
    case FieldKind::Date:
        if (const auto value = parseSqlDateTime(cell.text()))
            return formatShortDate(value->date, format);
        break;
    case FieldKind::DateTime:
        if (const auto value = parseSqlDateTime(cell.text()))
            return formatShortDateTime(*value, format);
        break;
    default: break;
    }
    return std::string(cell.text());
}

} // namespace kalvet
