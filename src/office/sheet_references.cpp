/*
 * Rewrites sheet names in formulas without a full formula parser. renameSheetInFormula walks the
 * text once, copying literals, bracketed parts and operators, and compares a name only when "!"
 * follows it; formulaSheetName decides on quotes for the replacement. renameSheetInMarkup finds
 * formulas and hyperlink locations in XML, decodes each, passes it through the same walk and
 * splices the escaped result back. Both return nullopt when nothing changed, so a caller can keep
 * its original text.
 */
#include "office/sheet_references.h"

#include "base/utf8.h"
#include "office/xml_scanner.h"

namespace kalvet {

namespace {

bool isAsciiLetter(char32_t c)
{
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

bool isAsciiDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

bool isCyrillicLetter(char32_t c)
{
    // The range includes Ё and ё, which lie outside the run from А to я.
    return (c >= U'\u0400' && c <= U'\u045F');
}

/// Bytes that may make up a name, a number or a cell reference outside quotes.
bool isNameByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so a Cyrillic name stays one
    // unbroken run without being decoded.
    return byte >= 0x80 || isAsciiLetter(byte) || isAsciiDigit(byte) || c == '_' || c == '.' || c == '\\';
}

/// True for names a formula would read as something else: a cell (A1, XFD1048576), a cell in
/// R1C1 notation (R, C, R1C1, RC2) or a logical value.
bool looksLikeReference(const std::u32string& name)
{
    std::size_t letters = 0;
    while (letters < name.size() && isAsciiLetter(name[letters]))
        ++letters;
    std::size_t digits = letters;
    while (digits < name.size() && isAsciiDigit(name[digits]))
        ++digits;
    // One to three letters followed by digits to the end count as a cell, without checking that
    // the column exists: ZZZ9 counts as well as A1. Лист1 and Sheet1 do not, the first having no
    // Latin letters and the second five.
    if (letters >= 1 && letters <= 3 && digits > letters && digits == name.size())
        return true;
    // R1C1: R[digits][C[digits]] or C[digits].
    std::size_t at = 0;
    const auto skipDigits = [&] {
        while (at < name.size() && isAsciiDigit(name[at]))
            ++at;
    };
    // RC2 passes as R without digits, then C with 2, reaching the end of the name. Rate stops at
    // its second letter and is no reference.
    if (at < name.size() && (name[at] == U'R' || name[at] == U'r')) {
        ++at;
        skipDigits();
    }
    if (at < name.size() && (name[at] == U'C' || name[at] == U'c')) {
        ++at;
        skipDigits();
    }
    if (at == name.size() && at > 0)
        return true;
    std::u32string folded = name;
    for (char32_t& c : folded) {
        if (c >= U'A' && c <= U'Z')
            c += 0x20;
    }
    return folded == U"true" || folded == U"false";
}

bool needsQuotes(std::string_view name)
{
    const std::u32string points = codePoints(name);
    // An empty name gets quotes. Otherwise 2024 needs them for its first digit, "Лист 1" for the
    // space and A1 for looking like a cell, while Лист1 stays bare.
    if (points.empty())
        return true;
    const char32_t first = points.front();
    if (!(isAsciiLetter(first) || isCyrillicLetter(first) || first == U'_'))
        return true;
    for (const char32_t c : points) {
        if (!(isAsciiLetter(c) || isCyrillicLetter(c) || isAsciiDigit(c) || c == U'_' || c == U'.'))
            return true;
    }
    return looksLikeReference(points);
}

std::string quoted(std::string_view text)
{
    std::string result = "'";
    for (const char c : text) {
        result += c;
        if (c == '\'')
            result += '\'';
    }
    return result + "'";
}

/// The end of the text literal starting at `at` (a double quote), past its closing quote.
std::size_t textLiteralEnd(std::string_view formula, std::size_t at)
{
    for (++at; at < formula.size(); ++at) {
        if (formula[at] != '"')
            continue;
        // A doubled quote stands for one quote inside the literal, so "a""b" is a single literal.
        // Without a closing quote the literal takes the rest of the formula.
        if (at + 1 < formula.size() && formula[at + 1] == '"')
            ++at;
        else
            return at + 1;
    }
    return formula.size();
}

/// The end of the bracketed part starting at `at` ('['), past its matching ']'.
std::size_t bracketEnd(std::string_view formula, std::size_t at)
{
    // Brackets nest in table references such as Table1[[#All],[Sum]], so the first ']' need not be
    // the end. An unclosed part runs to the end of the formula.
    int depth = 0;
    for (; at < formula.size(); ++at) {
        if (formula[at] == '[') {
            ++depth;
        } else if (formula[at] == ']' && --depth == 0) {
            return at + 1;
        }
    }
    return formula.size();
}

std::size_t nameRunEnd(std::string_view formula, std::size_t at)
{
    while (at < formula.size() && isNameByte(formula[at]))
        ++at;
    return at;
}

/// Escapes text for XML character data, or for an attribute value in either kind of quotes.
void appendEscaped(std::string& out, std::string_view text, bool attribute = false)
{
    for (const char c : text) {
        switch (c) {
        case '\'': out += attribute ? "&apos;" : "'"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        default: out += c;
        }
    }
}

bool isFormulaElement(std::string_view localName)
{
    // These are local names, so a prefixed element such as <xm:f> matches as well.
    return localName == "f" || localName == "formula" || localName == "formula1" || localName == "formula2";
}

} // namespace

std::u32string foldedName(std::string_view name)
{
    return caseFolded(name);
}

std::string formulaSheetName(std::string_view name)
{
    return needsQuotes(name) ? quoted(name) : std::string(name);
}

std::optional<std::string> renameSheetInFormula(std::string_view formula, std::string_view oldName,
                                                std::string_view newName)
{
    const std::u32string oldFolded = foldedName(oldName);
    // The sheet part before "!": one sheet, or the first and last of a range of sheets.
    const auto renamed
        = [&](std::string_view first, std::optional<std::string_view> last) -> std::optional<std::string> {
        // Either end of a range may be the renamed sheet; the other keeps its name.
        const bool firstHit = foldedName(first) == oldFolded;
        const bool lastHit = last && foldedName(*last) == oldFolded;
        if (!firstHit && !lastHit)
            return std::nullopt;
        const std::string_view newFirst = firstHit ? newName : first;
        if (!last)
            return formulaSheetName(newFirst);
        const std::string_view newLast = lastHit ? newName : *last;
        const std::string joined = std::string(newFirst) + ":" + std::string(newLast);
        // One pair of quotes encloses the whole range, even if only one name needs it: Лист1:Лист3
        // with Лист1 renamed to "Итог 1" becomes 'Итог 1:Лист3'.
        return needsQuotes(newFirst) || needsQuotes(newLast) ? quoted(joined) : joined;
    };

    std::string out;
    bool changed = false;
    bool afterBook = false; // the name that follows [1] or [Book.xlsx] is a sheet of another workbook
    std::size_t at = 0;
    // Writes a sheet name's replacement, or the formula's own text up to `end` when it keeps its
    // name, and moves past it.
    const auto emitName = [&](const std::optional<std::string>& replacement, std::size_t end) {
        if (replacement) {
            out += *replacement;
            changed = true;
        } else {
            out += formula.substr(at, end - at);
        }
        at = end;
        afterBook = false;
    };
    while (at < formula.size()) {
        const char c = formula[at];
        if (c == '"') {
            const std::size_t end = textLiteralEnd(formula, at);
            out += formula.substr(at, end - at);
            at = end;
            afterBook = false;
        } else if (c == '[') {
            const std::size_t end = bracketEnd(formula, at);
            out += formula.substr(at, end - at);
            at = end;
            // Holds for the very next item only: in [1]Лист1!A1 the name is left alone and
            // emitName clears the flag again.
            afterBook = true;
        } else if (c == '\'') {
            // Collects the name with doubled apostrophes made single, so that 'O''Brien' is
            // compared as O'Brien.
            std::string name;
            std::size_t end = at + 1;
            for (; end < formula.size(); ++end) {
                if (formula[end] != '\'') {
                    name += formula[end];
                } else if (end + 1 < formula.size() && formula[end + 1] == '\'') {
                    name += '\'';
                    ++end;
                } else {
                    break;
                }
            }
            // Steps past the closing apostrophe; when there is none, the end is already the end of
            // the formula.
            end = end < formula.size() ? end + 1 : end;
            std::optional<std::string> replacement;
            // Quotes may also enclose the workbook, as in '[1]Лист 1'!A1, where afterBook is not
            // set, so the leading bracket is tested too. A colon cannot occur in a sheet name and
            // therefore separates the two ends of a range.
            if (end < formula.size() && formula[end] == '!' && !afterBook && !name.starts_with('[')) {
                const std::size_t colon = name.find(':');
                const std::string_view whole(name);
                replacement = colon == std::string::npos ? renamed(whole, std::nullopt)
                                                         : renamed(whole.substr(0, colon), whole.substr(colon + 1));
            }
            // The replacement brings its own quotes, or none: 'Лист 1'!A1 renamed to Итог becomes
            // Итог!A1.
            emitName(replacement, end);
        } else if (isNameByte(c)) {
            const std::size_t firstEnd = nameRunEnd(formula, at);
            std::size_t end = firstEnd;
            std::optional<std::string_view> last;
            if (firstEnd < formula.size() && formula[firstEnd] == ':') {
                const std::size_t lastEnd = nameRunEnd(formula, firstEnd + 1);
                // The second name belongs to a sheet range only when "!" follows it. In A1:B5
                // there is none, so A1 is passed on alone and the colon is copied as an ordinary
                // character.
                if (lastEnd > firstEnd + 1 && lastEnd < formula.size() && formula[lastEnd] == '!') {
                    last = formula.substr(firstEnd + 1, lastEnd - firstEnd - 1);
                    end = lastEnd;
                }
            }
            std::optional<std::string> replacement;
            // Function names, cells, numbers and defined names have no "!" after them and pass
            // unchanged, even when spelled like the old sheet name.
            if (end < formula.size() && formula[end] == '!' && !afterBook)
                replacement = renamed(formula.substr(at, firstEnd - at), last);
            emitName(replacement, end);
        } else {
            out += c;
            ++at;
            afterBook = false;
        }
    }
    if (!changed)
        return std::nullopt;
    return out;
}

} // namespace kalvet

namespace kalvet {

std::optional<std::string> renameSheetInMarkup(std::string_view xml, std::string_view oldName, std::string_view newName)
{
    std::string out;
    std::size_t copied = 0; // xml[0, copied) is in out
    bool changed = false;
    bool inFormula = false;
    std::size_t at = 0;
    while (const std::optional<XmlToken> token = scanXmlToken(xml, at)) {
        at = token->end;
        const std::string_view name = xmlLocalName(token->name);
        // An empty <f/> does not set the flag: it has no end tag to clear it, and later text would
        // be taken for a formula.
        if (token->kind == XmlTokenKind::StartTag && isFormulaElement(name)) {
            inFormula = true;
        } else if (token->kind == XmlTokenKind::EndTag) {
            inFormula = false;
        } else if (token->kind == XmlTokenKind::Text && inFormula) {
            const std::string_view raw = xml.substr(token->begin, token->end - token->begin);
            // The text is decoded first because the walk must see real quotes and ampersands:
            // 'R&amp;D'!A1 has to match the sheet name R&D.
            if (const std::optional<std::string> formula = renameSheetInFormula(decodeXmlText(raw), oldName, newName)) {
                // Copies the untouched markup since the last change, then the new formula; moving
                // copied past the old text keeps it from being written twice.
                out += xml.substr(copied, token->begin - copied);
                appendEscaped(out, *formula);
                copied = token->end;
                changed = true;
            }
        } else if ((token->kind == XmlTokenKind::StartTag || token->kind == XmlTokenKind::EmptyTag)
                   && name == "hyperlink") {
            const std::optional<std::string_view> location = findXmlAttribute(token->attributes, "location");
            if (!location)
                continue;
            if (const std::optional<std::string> renamed
                = renameSheetInFormula(decodeXmlText(*location), oldName, newName)) {
                // Relies on the attribute value being a view into xml, so the pointer difference
                // is its offset. Only the value is replaced; its surrounding quotes are copied
                // with the text on either side.
                out += xml.substr(copied, static_cast<std::size_t>(location->data() - xml.data()) - copied);
                appendEscaped(out, *renamed, true);
                copied = static_cast<std::size_t>(location->data() - xml.data()) + location->size();
                changed = true;
            }
        }
    }
    if (!changed)
        return std::nullopt;
    // The stretch behind the last replacement is still missing from out at this point.
    out += xml.substr(copied);
    return out;
}

} // namespace kalvet
