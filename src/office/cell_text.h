#pragma once

#include <string>
#include <string_view>

namespace kalvet {

/// Appends `text` as the content of a SpreadsheetML text element (<t>), so that a spreadsheet
/// program reads back exactly `text`:
/// - &, < and > are escaped;
/// - characters XML 1.0 cannot carry (control characters other than tab and line feed, U+FFFE,
///   U+FFFF) and the carriage return, which XML readers would turn into a line feed, are written
///   as Excel writes them, "_xHHHH_";
/// - a literal "_xHHHH_" in the text keeps its meaning by escaping its underscore as "_x005F_";
/// - bytes that are not UTF-8 become U+FFFD, since the file must be UTF-8 throughout.
void appendCellTextXml(std::string& out, std::string_view text);

/// True when the text's whitespace would be lost without xml:space="preserve": whitespace at
/// either end, a tab or line break, or two spaces in a row.
bool cellTextNeedsPreservedSpace(std::string_view text);

} // namespace kalvet
