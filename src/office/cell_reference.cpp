#include "office/cell_reference.h"

#include "base/text.h"

namespace kalvet {

void appendColumnName(std::string& out, std::uint32_t column)
{
    char letters[8];
    std::size_t count = 0;
    while (column > 0 && count < sizeof letters) {
        const std::uint32_t digit = (column - 1) % 26;
        letters[count++] = static_cast<char>('A' + digit);
        column = (column - 1) / 26;
    }
    while (count > 0)
        out += letters[--count];
}

std::optional<std::uint32_t> parseRowNumber(std::string_view text)
{
    const std::optional<std::uint32_t> value = parseInteger<std::uint32_t>(text);
    if (!value || *value == 0 || *value > kMaxSheetRows)
        return std::nullopt;
    return value;
}

std::optional<CellPosition> parseCellReference(std::string_view text)
{
    std::uint32_t column = 0;
    std::size_t i = 0;
    for (; i < text.size() && i < 4; ++i) {
        char letter = text[i];
        if (letter >= 'a' && letter <= 'z')
            letter = static_cast<char>(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z')
            break;
        column = column * 26 + static_cast<std::uint32_t>(letter - 'A' + 1);
    }
    if (i == 0 || column > kMaxSheetColumns)
        return std::nullopt;
    const std::optional<std::uint32_t> row = parseRowNumber(text.substr(i));
    if (!row)
        return std::nullopt;
    return CellPosition{*row, column};
}

std::string rangeReference(CellPosition first, CellPosition last)
{
    std::string text;
    appendColumnName(text, first.column);
    text += std::to_string(first.row);
    if (first.row != last.row || first.column != last.column) {
        text += ':';
        appendColumnName(text, last.column);
        text += std::to_string(last.row);
    }
    return text;
}

} // namespace kalvet
