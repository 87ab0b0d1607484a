#pragma once

#include "data/dataset/date_format.h"
#include "data/session/field_def.h"
#include "data/session/row_store.h"

#include <string>
#include <string_view>

namespace kalvet {

/// How a value is shown and listed: a text as stored, a number in decimal digits, a date in the
/// operator's short date format, NULL as the empty text.
std::string textForm(FieldKind kind, const CellView& cell, const ShortDateFormat& format);

} // namespace kalvet
