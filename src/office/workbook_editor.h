#pragma once

#include "office/zip_archive.h"

#include <pugixml.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kalvet {

/// The workbook-level parts of an .xlsx that the export changes: the workbook (its first
/// worksheet's name), the workbook's relationships and the content types (only when the
/// calculation chain has to go) and the extended properties (the sheet titles shown by file
/// managers). Read from one archive, written into another.
class WorkbookEditor {
public:
    /// Reads the parts. Throws WorkbookFormatError when the archive holds no workbook with a
    /// worksheet.
    explicit WorkbookEditor(const ZipArchive& archive);
    WorkbookEditor(const WorkbookEditor&) = delete;
    WorkbookEditor& operator=(const WorkbookEditor&) = delete;

    /// The archive entry of the first worksheet: the first <sheet> of the workbook whose
    /// relationship is a worksheet (chart sheets are not worksheets and are passed over).
    const std::string& firstWorksheetPart() const { return m_firstWorksheetPart; }

    /// Renames the first worksheet in the workbook and in the extended properties' sheet titles,
    /// and every reference to it by its old name, as a spreadsheet program does: in the defined
    /// names (print titles, filter ranges, named ranges) and in the formulas, hyperlinks and
    /// charts of the other sheets. Throws std::runtime_error when Excel would not accept the
    /// name or another sheet has it. Returns the old name.
    std::string renameFirstWorksheet(const std::string& newName);

    /// Asks spreadsheet programs to recalculate every formula when they open the workbook: the
    /// values the template saved for formulas over the filled sheet are stale.
    void requestFullCalculation();

    /// Adds to the workbook's cell formats, for each of `baseStyles`, one that looks the same
    /// but shows a date as dd.mm.yyyy (a stylesheet is added when the workbook has none).
    /// Returns base style → date style; the workbook's own formats stay as they are.
    std::map<std::uint32_t, std::uint32_t> addDateStyles(const std::set<std::uint32_t>& baseStyles);

    bool hasCalcChain() const { return m_calcChainPart.has_value(); }

    /// Removes the calculation chain (part, relationship, content type). Excel rebuilds it; a
    /// chain that lists a cell whose formula is gone makes Excel repair the file.
    void dropCalcChain();

    /// Writes the changed parts into `target`, which must hold the same entries.
    void saveChanges(ZipArchive& target) const;

private:
    struct Part {
        std::string name;
        pugi::xml_document document;
        bool changed = false;
    };

    void loadPart(Part& part, const ZipArchive& archive, const std::string& name);
    void findFirstWorksheet(const Part& workbookRels);
    void updateSheetTitle(const std::string& oldName, const std::string& newName);
    void addStylesPart();
    void renameReferences(const std::string& oldName, const std::string& newName);

    const ZipArchive& m_archive;
    Part m_workbook;
    Part m_workbookRels;
    Part m_contentTypes;
    std::optional<Part> m_appProperties;
    std::optional<Part> m_styles;
    std::vector<std::unique_ptr<Part>> m_referringParts; ///< other parts whose references changed
    bool m_stylesAdded = false;                          ///< the styles part is new and must be added to the archive
    pugi::xml_node m_firstSheet;
    std::string m_firstWorksheetPart;
    std::optional<std::string> m_calcChainPart;
    std::string m_stylesPartName;
    std::string m_worksheetRelationshipType; ///< to derive the styles relationship's type
    std::string m_calcChainRelationshipId;
    bool m_calcChainDropped = false;
};

} // namespace kalvet
