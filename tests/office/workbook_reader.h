#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kalvet::test {

/// A workbook as openpyxl (an independent reader) sees it; filled by read_workbook.py.
struct WorkbookFacts {
    struct RowStyle {
        bool bold = false;
        std::string fill;
        std::string border;
    };

    struct CellType {
        std::string kind;   ///< s text, n number, d date, f formula, b boolean
        std::string format; ///< number format
    };

    std::vector<std::string> sheets;
    std::map<std::pair<int, int>, std::string> cells;      ///< first sheet, (row, column) → text
    std::map<std::pair<int, int>, CellType> types;         ///< first sheet, as cells
    std::map<std::pair<int, int>, std::string> otherCells; ///< second sheet
    std::vector<std::string> cellFormats;                  ///< the cellXfs, as written
    std::map<std::string, std::string> definedNames;       ///< name → what it refers to
    std::map<int, RowStyle> headerStyles;                  ///< first sheet, row 1, by column
    std::map<std::string, std::string> widths;             ///< column letters → width
    std::string freeze;
    std::string declaredDimension;
    std::string actualDimension;
    bool ordered = false;
    std::string zipCheck;
    std::set<std::string> parts;
    std::vector<std::string> titles;       ///< sheet titles of docProps/app.xml
    std::set<std::string> overrides;       ///< part names of [Content_Types].xml overrides
    std::set<std::string> workbookTargets; ///< targets of the workbook's relationships

    std::string cell(int row, int column) const;
    /// "s", "n", "d"... of a cell; "" for a cell without value.
    std::string kind(int row, int column) const;
};

/// Runs read_workbook.py on `path`; fails the current test when the reader fails.
WorkbookFacts readWorkbook(const std::filesystem::path& path);

/// Runs make_template.py to build a template variant at `path`.
void makeTemplate(const std::string& variant, const std::filesystem::path& path);

/// A fresh empty folder under the system's temporary folder.
std::filesystem::path makeTemporaryFolder();

/// The content of one entry of a zip archive (read with Python's zipfile).
std::string archiveEntry(const std::filesystem::path& archive, const std::string& entry);

/// Whether LibreOffice can be run. When it cannot although the test command installed it
/// (KALVET_REQUIRE_LIBREOFFICE=1, set by scripts/test.sh), the current test fails; the caller
/// skips otherwise, saying why.
bool libreOfficeReady();

/// Converts `document` with headless LibreOffice (soffice --convert-to `filter`) into a folder
/// "converted" beside it, with a profile of its own. Returns the converted file of the same
/// stem, or, when the filter writes one file per sheet, the folder; empty after a failure,
/// which is added to the current test.
std::filesystem::path convertWithLibreOffice(const std::filesystem::path& document, const std::string& filter);

/// Splits CSV text (comma, double quotes, line breaks inside quotes) into rows of fields.
std::vector<std::vector<std::string>> parseCsv(const std::string& text);

/// The whole content of a file.
std::string fileBytes(const std::filesystem::path& path);

} // namespace kalvet::test
