/*
 * Runs tables of formulas, sheet names and XML fragments through the three functions that deal
 * with sheet names in references. formulaSheetName() decides whether a name needs quotes,
 * renameSheetInFormula() replaces one sheet's name in a formula, and renameSheetInMarkup() does
 * the same inside formula elements and hyperlink locations of sheet XML. Both renaming functions
 * return an empty optional when nothing refers to the old name, so a caller can tell an untouched
 * text from a changed one.
 */
#include "office/sheet_references.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kalvet::formulaSheetName;
using kalvet::renameSheetInFormula;

TEST(SheetReferences, RenamesEveryReferenceToTheSheetAsASpreadsheetProgramDoes)
{
    struct Case {
        const char* oldName;
        const char* formula;
        const char* expected; ///< nullptr: nothing to rename
    };
    // Quotes follow from the new name, not from how the old one was written: 'Лист 1'!E2 becomes
    // Export!E2. A quoted range keeps its quotes as long as its other end needs them, as in
    // 'Export:Лист 3'!A1.
    const Case cases[] = {
        {"Лист1", "SUM(Лист1!A1:A10)", "SUM(Export!A1:A10)"},
        {"Лист1", "Лист1!$1:$1", "Export!$1:$1"},
        {"Лист1", "лист1!A1+ЛИСТ1!B2", "Export!A1+Export!B2"},      // names compare without case
        {"Лист 1", "SUM('Лист 1'!E2:E100)", "SUM(Export!E2:E100)"}, // quotes dropped when not needed
        {"Лист 1", "'Лист 1'!$A$1:$J$1,'Лист 1'!$A:$A", "Export!$A$1:$J$1,Export!$A:$A"},
        {"O'Brien", "'O''Brien'!A1*2", "Export!A1*2"},
        {"Sheet1", "Sheet1:Sheet3!A1", "Export:Sheet3!A1"}, // a range of sheets
        {"Sheet3", "SUM(Sheet1:Sheet3!A1)", "SUM(Sheet1:Export!A1)"},
        {"Лист 1", "SUM('Лист 1:Лист 3'!A1)", "SUM('Export:Лист 3'!A1)"},
        {"Лист1", "\"Лист1!A1\"&Лист1!A1", "\"Лист1!A1\"&Export!A1"}, // texts stay as written
        {"Лист1", "\"a\"\"Лист1!\"&Лист1!B1", "\"a\"\"Лист1!\"&Export!B1"},
        {"Лист1", "[1]Лист1!A1+Лист1!A1", "[1]Лист1!A1+Export!A1"}, // another workbook's sheet
        {"Лист1", "'[Книга.xlsx]Лист1'!A1", nullptr},
        {"Лист1", "Лист10!A1+МойЛист1!A1+Лист1A!B2", nullptr}, // other sheets
        {"Лист1", "Таблица1[[#This Row],[Лист1]]", nullptr},   // a table column
        {"Лист1", "Лист1", nullptr},                           // a name, not a sheet
        {"A", "A!A1", "Export!A1"},
        {"Лист1", "", nullptr},
        {"Лист1", "'Лист1", nullptr}, // cut off
    };
    for (const Case& c : cases) {
        const std::optional<std::string> result = renameSheetInFormula(c.formula, c.oldName, "Export");
        if (c.expected == nullptr) {
            // If a result comes back after all, value_or() shows it in the failure message.
            EXPECT_FALSE(result) << c.formula << " → " << result.value_or("");
        } else {
            // Must stop the test here, since the next line dereferences the result.
            ASSERT_TRUE(result) << c.formula;
            EXPECT_EQ(*result, c.expected) << c.formula;
        }
    }
}

TEST(SheetReferences, QuotesANewNameWhenAFormulaNeedsIt)
{
    struct Case {
        const char* name;
        const char* written;
    };
    // The last column is XFD, so XFD100 is a cell and gets quotes, while the four letters of ABCD1
    // name no column. An apostrophe inside a quoted name is doubled.
    const Case cases[] = {
        {"Export", "Export"},
        {"Лист1", "Лист1"},
        {"Итоги_2026", "Итоги_2026"},
        {"Лист 1", "'Лист 1'"},
        {"O'Brien", "'O''Brien'"},
        {"2026", "'2026'"}, // starts with a digit
        {"A1", "'A1'"},     // would read as a cell
        {"XFD100", "'XFD100'"},
        {"R1C1", "'R1C1'"},
        {"R", "'R'"},
        {"TRUE", "'TRUE'"},
        {"Итоги-2026", "'Итоги-2026'"},
        {"Año", "'Año'"},   // letters beyond Latin and Cyrillic are quoted, to be safe
        {"ABCD1", "ABCD1"}, // beyond the last column: a plain name
    };
    for (const Case& c : cases)
        EXPECT_EQ(formulaSheetName(c.name), c.written) << c.name;
    // Renaming may also add quotes that the old name did not have.
    EXPECT_EQ(*renameSheetInFormula("Лист1!A1", "Лист1", "Лист 2"), "'Лист 2'!A1");
    // In a range of sheets one pair of quotes encloses both names, even when only one of them
    // needs it.
    EXPECT_EQ(*renameSheetInFormula("Лист1:Лист3!A1", "Лист1", "A1"), "'A1:Лист3'!A1");
}

TEST(SheetReferences, RenamesInTheFormulasAndHyperlinksOfSheetMarkup)
{
    struct Case {
        const char* xml;
        const char* expected; ///< nullptr: nothing to rename
    };
    // References are replaced within the escaped XML: &amp; and &lt; around them come out as they
    // went in. A shared formula element without text has nothing to rename, a hyperlink without a
    // location neither, and a cell text that merely looks like a reference is left alone.
    const Case cases[] = {
        {R"(<c r="A5"><f>SUM('Лист 1'!A1:A4)&amp;"&lt;"</f><v>3</v></c>)",
         R"(<c r="A5"><f>SUM(Export!A1:A4)&amp;"&lt;"</f><v>3</v></c>)"},
        {R"(<x:c r="A5"><x:f t="shared" ref="A5:A6" si="0">'Лист 1'!B1</x:f></x:c>)",
         R"(<x:c r="A5"><x:f t="shared" ref="A5:A6" si="0">Export!B1</x:f></x:c>)"},
        {R"(<c r="A6"><f t="shared" si="0"/><v>1</v></c>)", nullptr},
        {R"(<c r="A5" t="inlineStr"><is><t>'Лист 1'!A1</t></is></c>)", nullptr}, // a text, not a formula
        {R"(<dataValidations count="1"><dataValidation sqref="B2"><formula1>'Лист 1'!$B$2</formula1>)"
         R"(</dataValidation></dataValidations>)",
         R"(<dataValidations count="1"><dataValidation sqref="B2"><formula1>Export!$B$2</formula1>)"
         R"(</dataValidation></dataValidations>)"},
        {R"(<hyperlinks><hyperlink ref="B5" location="'Лист 1'!A1" display="x"/></hyperlinks>)",
         R"(<hyperlinks><hyperlink ref="B5" location="Export!A1" display="x"/></hyperlinks>)"},
        {R"(<hyperlink ref="B5" r:id="rId1"/>)", nullptr},
    };
    for (const Case& c : cases) {
        // The old name is passed plain, without the quotes it has in the formulas.
        const std::optional<std::string> result = kalvet::renameSheetInMarkup(c.xml, "Лист 1", "Export");
        if (c.expected == nullptr) {
            EXPECT_FALSE(result) << c.xml;
        } else {
            ASSERT_TRUE(result) << c.xml;
            EXPECT_EQ(*result, c.expected) << c.xml;
        }
    }
    // A new name that needs quotes, into an attribute in single quotes.
    EXPECT_EQ(*kalvet::renameSheetInMarkup("<hyperlink location='Лист1!A1'/>", "Лист1", "Лист 2"),
              "<hyperlink location='&apos;Лист 2&apos;!A1'/>");
}

} // namespace
