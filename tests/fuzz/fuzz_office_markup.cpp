// libFuzzer target for the parsers that read a template's markup: the XML token scanner, the
// attribute reader and text decoder, the sheet row parser, and the renaming of sheet references
// in formulas and markup. Besides crashes and hangs it aborts on broken invariants: tokens that
// do not follow each other or leave the text, texts holding '<', cells out of order or outside
// their row, and a renaming that reports a change without one.

#include "office/sheet_references.h"
#include "office/sheet_row.h"
#include "office/workbook_error.h"
#include "office/xml_scanner.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void walkTokens(std::string_view text)
{
    std::size_t at = 0;
    try {
        while (const std::optional<kalvet::XmlToken> token = kalvet::scanXmlToken(text, at)) {
            require(token->begin == at, "a token does not start where the last one ended");
            require(token->end > token->begin && token->end <= text.size(), "a token outside the text");
            const std::string_view raw = text.substr(token->begin, token->end - token->begin);
            if (token->kind == kalvet::XmlTokenKind::Text) {
                require(raw.find('<') == std::string_view::npos, "a text token holds '<'");
                try {
                    const std::string decoded = kalvet::decodeXmlText(raw);
                    require(raw.find('&') != std::string_view::npos || decoded == raw, "plain text changed");
                } catch (const kalvet::WorkbookFormatError&) {}
            } else if (token->kind == kalvet::XmlTokenKind::StartTag || token->kind == kalvet::XmlTokenKind::EmptyTag) {
                require(!token->name.empty(), "a tag without name");
                require(token->attributes.data() >= raw.data()
                            && token->attributes.data() + token->attributes.size() <= raw.data() + raw.size(),
                        "attributes outside their tag");
                kalvet::XmlAttributeReader attributes(token->attributes);
                kalvet::XmlAttribute attribute;
                try {
                    while (attributes.next(attribute))
                        require(!attribute.name.empty(), "an attribute without name");
                } catch (const kalvet::WorkbookFormatError&) {}
            }
            at = token->end;
        }
    } catch (const kalvet::WorkbookFormatError&) {}
}

void parseRow(std::string_view text)
{
    kalvet::SheetRow row;
    try {
        kalvet::parseSheetRow(text, 0, row);
    } catch (const kalvet::WorkbookFormatError&) {
        return;
    }
    require(row.number >= 1, "a row numbered 0");
    std::uint32_t previous = 0;
    for (const kalvet::SheetCell& cell : row.cells) {
        require(cell.column > previous, "cells out of order");
        require(cell.begin < cell.nameEnd && cell.nameEnd <= cell.end && cell.end <= text.size(),
                "a cell outside its row");
        require(text[cell.begin] == '<', "a cell that does not start with '<'");
        previous = cell.column;
    }
}

void rename(std::string_view text)
{
    if (const std::optional<std::string> renamed = kalvet::renameSheetInFormula(text, "Лист 1", "Export"))
        require(*renamed != text, "a formula reported renamed but unchanged");
    if (const std::optional<std::string> renamed = kalvet::renameSheetInFormula(text, "A", "Лист 2"))
        require(*renamed != text, "a formula reported renamed but unchanged");
    try {
        if (const std::optional<std::string> renamed = kalvet::renameSheetInMarkup(text, "Лист 1", "Export"))
            require(*renamed != text, "markup reported renamed but unchanged");
    } catch (const kalvet::WorkbookFormatError&) {}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    walkTokens(text);
    parseRow(text);
    rename(text);
    return 0;
}
