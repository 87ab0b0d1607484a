#pragma once

#include <string>

namespace kalvet {

enum class FieldKind { Text, Int32, Int64, Date, DateTime, Float, Other };

/// What a field holds: its column name, kind, maximum text length (texts only) and whether a row
/// may be posted with it empty.
struct FieldDef {
    std::string name;
    FieldKind kind = FieldKind::Text;
    int size = 0;
    bool required = false;
};

} // namespace kalvet
