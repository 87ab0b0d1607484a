#include "data/text_form.h"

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
    default:
        break;
    }
    return std::string(cell.text());
}

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        char32_t cp = 0xFFFD;
        std::size_t length = 1;
        const auto continuation = [&](std::size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c < 0xE0 && continuation(1)) {
            cp = (c & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu);
            length = 2;
        } else if (c >= 0xE0 && c < 0xF0 && continuation(1) && continuation(2)) {
            cp = (c & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
            length = 3;
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
                cp = 0xFFFD;
        } else if (c >= 0xF0 && c < 0xF5 && continuation(1) && continuation(2) && continuation(3)) {
            cp = (c & 0x07u) << 18 | (s[i + 1] & 0x3Fu) << 12 | (s[i + 2] & 0x3Fu) << 6 | (s[i + 3] & 0x3Fu);
            length = 4;
            if (cp < 0x10000 || cp > 0x10FFFF)
                cp = 0xFFFD;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += length;
    }
    return out;
}

} // namespace kalvet
