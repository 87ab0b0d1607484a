/*
 * Loads the parts of an Excel package that an edit may touch, changes them in memory and writes
 * back the ones that changed. The constructor follows relationships from the package to the
 * workbook, and from there to its first worksheet, stylesheet and calculation chain. The editing
 * methods work on these loaded documents and mark a part as changed when they alter it. The source
 * archive is only read; saveChanges puts the results into the target archive, so it has to come
 * after the edits it is meant to store. A stylesheet is made on demand when date styles are needed
 * and the workbook has none.
 */
#include "office/workbook_editor.h"

#include "office/package_parts.h"
#include "office/sheet_references.h"
#include "office/workbook_error.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kalvet {

namespace {

constexpr const char* kContentTypesPart = "[Content_Types].xml";
constexpr const char* kPackageRelsPart = "_rels/.rels";
// Declared in [Content_Types].xml for a stylesheet that addStylesPart makes; a stylesheet already
// in the package keeps its own declaration.
constexpr const char* kStylesContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

/// The date format of the report's date cells (the dots escaped, so that no program reads them
/// as decimal points).
constexpr const char* kDateFormatCode = "dd\\.mm\\.yyyy";
/// Custom number formats are numbered from 164 on; lower numbers are built in.
constexpr std::uint32_t kFirstCustomNumberFormat = 164;

/// The smallest stylesheet spreadsheet programs accept, for a workbook that has none.
constexpr const char* kMinimalStyles
    = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
      "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "</styleSheet>";

// "x:sheet" gives "sheet", and a name without a colon comes back whole. Elements are compared by
// this name because a file may bind the spreadsheet namespace to any prefix or to none. The view
// points into the caller's string, so it must not outlive it.
std::string_view localName(const char* name)
{
    const std::string_view text(name);
    const std::size_t colon = text.find(':');
    return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

/// "x:styleSheet" → "x:"; "styleSheet" → "".
std::string_view xmlPrefixOf(const char* name)
{
    const std::string_view text(name);
    const std::size_t colon = text.find(':');
    return colon == std::string_view::npos ? std::string_view() : text.substr(0, colon + 1);
}

// Looks at direct children only and returns the first match, or a null node. A null parent has no
// children in pugixml, so lookups can be chained and tested once at the end.
pugi::xml_node childNamed(pugi::xml_node parent, std::string_view name)
{
    for (const pugi::xml_node child : parent.children()) {
        if (child.type() == pugi::node_element && localName(child.name()) == name)
            return child;
    }
    return {};
}

/// The relationship id of a <sheet>: its r:id, whatever prefix the file gives that namespace.
std::string_view sheetRelationshipId(pugi::xml_node sheet)
{
    for (const pugi::xml_attribute attribute : sheet.attributes()) {
        // The colon is what tells "r:id" from the sheet's own "sheetId", and the length test asks
        // for a prefix before ":id".
        const std::string_view name = attribute.name();
        if (name.size() > 3 && name.ends_with(":id"))
            return attribute.value();
    }
    return {};
}

/// Excel's rules for a sheet name: 1 to 31 characters, none of : \ / ? * [ ], no apostrophe
/// at either end, not "History".
bool isAcceptableSheetName(std::string_view name)
{
    // Excel counts the length in UTF-16 units, so a character above U+FFFF, such as an emoji,
    // takes two of the 31.
    std::size_t utf16Units = 0;
    for (const char32_t c : foldedName(name))
        utf16Units += c > 0xFFFF ? 2 : 1;
    // The test for zero units stands first so that front() and back() are not called on an empty
    // name.
    if (utf16Units == 0 || utf16Units > 31 || name.front() == '\'' || name.back() == '\'')
        return false;
    if (name.find_first_of(":\\/?*[]") != std::string_view::npos)
        return false;
    // Compared in folded form, so "HISTORY" is refused as well.
    return foldedName(name) != U"history";
}

// A missing attribute reads as an empty string and so gives 0, as does text that does not begin
// with a number.
std::uint32_t unsignedAttribute(pugi::xml_node node, const char* name)
{
    return static_cast<std::uint32_t>(std::strtoul(node.attribute(name).value(), nullptr, 10));
}

// Ids are compared exactly, with case. addStylesPart relies on this to find an id that is still
// free.
bool hasRelationshipId(pugi::xml_node relationships, const std::string& id)
{
    for (const pugi::xml_node node : relationships.children()) {
        if (id == node.attribute("Id").value())
            return true;
    }
    return false;
}

// Text and comments between the elements are not counted, so the result can be written to a
// "count" attribute.
std::size_t elementChildCount(pugi::xml_node parent, std::string_view name)
{
    std::size_t count = 0;
    for (const pugi::xml_node child : parent.children()) {
        if (child.type() == pugi::node_element && localName(child.name()) == name)
            ++count;
    }
    return count;
}

/// The child `name` of the stylesheet, made where the schema orders it when missing: before
/// the first child that comes later in the schema.
pugi::xml_node styleSheetChild(pugi::xml_node styleSheet, std::string_view name)
{
    static constexpr std::string_view kOrder[]
        = {"numFmts",    "fonts", "fills",       "borders", "cellStyleXfs", "cellXfs",
           "cellStyles", "dxfs",  "tableStyles", "colors",  "extLst"};
    if (const pugi::xml_node existing = childNamed(styleSheet, name))
        return existing;
    // The name must be one of kOrder: the search has no other end. For "cellXfs" the rank is 5.
    std::size_t rank = 0;
    while (kOrder[rank] != name)
        ++rank;
    // The new element takes the prefix of the root, so that it lands in the same namespace:
    // "x:styleSheet" gets "x:numFmts".
    const std::string qualified = std::string(xmlPrefixOf(styleSheet.name())) + std::string(name);
    for (const pugi::xml_node child : styleSheet.children()) {
        if (child.type() != pugi::node_element)
            continue;
        // Only names after the wanted one are searched. With children fonts, fills and cellStyles,
        // "cellXfs" passes over the first two and is inserted before cellStyles; "numFmts" goes
        // before fonts. An element that is not in kOrder is passed over.
        const auto later = std::find(std::begin(kOrder) + static_cast<std::ptrdiff_t>(rank) + 1, std::end(kOrder),
                                     localName(child.name()));
        if (later != std::end(kOrder))
            return styleSheet.insert_child_before(qualified.c_str(), child);
    }
    return styleSheet.append_child(qualified.c_str());
}

} // namespace

WorkbookEditor::WorkbookEditor(const ZipArchive& archive) : m_archive(archive)
{
    Part packageRels;
    // Checked before loadPart, which takes the entry's presence for granted.
    if (!archive.find(kPackageRelsPart))
        throw WorkbookFormatError("в архиве нет книги Excel (нет части _rels/.rels)");
    loadPart(packageRels, archive, kPackageRelsPart);

    std::string workbookPart;
    std::string appPropertiesPart;
    // The first internal relationship of each type wins. Targets here are resolved against an
    // empty part name, because these relationships belong to the package itself and not to a part.
    for (const PackageRelationship& relationship : readRelationships(packageRels.document)) {
        if (relationship.external)
            continue;
        if (workbookPart.empty() && relationshipTypeIs(relationship.type, "officeDocument"))
            workbookPart = resolveRelationshipTarget("", relationship.target);
        else if (appPropertiesPart.empty() && relationshipTypeIs(relationship.type, "extended-properties"))
            appPropertiesPart = resolveRelationshipTarget("", relationship.target);
    }
    if (workbookPart.empty() || !archive.find(workbookPart))
        throw WorkbookFormatError("в архиве нет книги Excel (нет части книги)");
    loadPart(m_workbook, archive, workbookPart);
    // The root element is checked by its local name, so a workbook written with a namespace prefix
    // is accepted too.
    if (localName(m_workbook.document.document_element().name()) != "workbook")
        throw WorkbookFormatError("часть " + workbookPart + " не является книгой Excel");

    const std::string workbookRelsPart = relationshipsPartName(workbookPart);
    if (!archive.find(workbookRelsPart))
        throw WorkbookFormatError("в книге нет части " + workbookRelsPart);
    loadPart(m_workbookRels, archive, workbookRelsPart);
    // Needs both the workbook and its relationships loaded, and must run before the steps below,
    // which use the stylesheet and calculation chain names it finds.
    findFirstWorksheet(m_workbookRels);

    // The application properties are optional: without them updateSheetTitle has nothing to do.
    if (!appPropertiesPart.empty() && archive.find(appPropertiesPart)) {
        m_appProperties.emplace();
        loadPart(*m_appProperties, archive, appPropertiesPart);
    }
    // A package without this part is refused here only when it has a calculation chain, since
    // dropCalcChain edits the content types. addStylesPart makes its own check when it needs them.
    if (archive.find(kContentTypesPart))
        loadPart(m_contentTypes, archive, kContentTypesPart);
    else if (m_calcChainPart)
        throw WorkbookFormatError("в архиве нет части [Content_Types].xml");
    if (!m_stylesPartName.empty() && archive.find(m_stylesPartName)) {
        m_styles.emplace();
        loadPart(*m_styles, archive, m_stylesPartName);
    }
}

// The entry must exist in the archive, as the result of find is used without a test. Callers check
// first or take the name from the archive's own list.
void WorkbookEditor::loadPart(Part& part, const ZipArchive& archive, const std::string& name)
{
    part.name = name;
    loadPackagePart(part.document, archive.readEntry(*archive.find(name)), name);
}

// Collects the part names the later steps depend on. The first worksheet is decided by the order
// of <sheet> elements in the workbook, not by the order of the relationships. Throws when no
// <sheet> leads to an internal worksheet.
void WorkbookEditor::findFirstWorksheet(const Part& workbookRels)
{
    const std::vector<PackageRelationship> relationships = readRelationships(workbookRels.document);
    for (const PackageRelationship& relationship : relationships) {
        if (!relationship.external && relationshipTypeIs(relationship.type, "calcChain")) {
            m_calcChainPart = resolveRelationshipTarget(m_workbook.name, relationship.target);
            m_calcChainRelationshipId = relationship.id;
        } else if (!relationship.external && relationshipTypeIs(relationship.type, "styles")
                   && m_stylesPartName.empty()) {
            m_stylesPartName = resolveRelationshipTarget(m_workbook.name, relationship.target);
        }
    }
    const pugi::xml_node sheets = childNamed(m_workbook.document.document_element(), "sheets");
    for (const pugi::xml_node sheet : sheets.children()) {
        if (sheet.type() != pugi::node_element || localName(sheet.name()) != "sheet")
            continue;
        const std::string_view id = sheetRelationshipId(sheet);
        for (const PackageRelationship& relationship : relationships) {
            // The type test passes over tabs that are not worksheets, such as chart sheets, so the
            // chosen sheet need not be the first tab.
            if (relationship.id == id && !relationship.external && relationshipTypeIs(relationship.type, "worksheet")) {
                // This is a handle into m_workbook's document, so an edit through it changes the
                // workbook part directly.
                m_firstSheet = sheet;
                // Kept because addStylesPart derives the type of the stylesheet relationship from
                // it.
                m_worksheetRelationshipType = relationship.type;
                m_firstWorksheetPart = resolveRelationshipTarget(m_workbook.name, relationship.target);
                return;
            }
        }
    }
    throw WorkbookFormatError("в книге нет ни одного рабочего листа");
}

// Returns the name the sheet had before, also when nothing changes. The new name is checked
// against Excel's rules and the other sheets before the first edit, so a refused name leaves the
// loaded parts as they were.
std::string WorkbookEditor::renameFirstWorksheet(const std::string& newName)
{
    // A copy is needed: the attribute's text is replaced below, while the old name is still used
    // to find titles and references.
    const std::string oldName = m_firstSheet.attribute("name").value();
    // A sheet that already has the wanted name passes without the checks and without marking the
    // workbook as changed.
    if (oldName == newName)
        return oldName;
    if (!isAcceptableSheetName(newName))
        throw std::runtime_error("Excel не допускает имя листа \"" + newName + "\".");
    const std::u32string folded = foldedName(newName);
    // Names are compared in folded form, so "data" clashes with another sheet called "Data". The
    // sheet itself is left out, which allows a change of case alone.
    for (const pugi::xml_node sheet : m_firstSheet.parent().children()) {
        if (sheet != m_firstSheet && sheet.type() == pugi::node_element
            && foldedName(sheet.attribute("name").value()) == folded) {
            throw std::runtime_error("Первый лист книги нельзя назвать \"" + newName
                                     + "\": в книге уже есть лист с таким именем.");
        }
    }
    pugi::xml_attribute name = m_firstSheet.attribute("name");
    if (!name)
        name = m_firstSheet.append_attribute("name");
    name.set_value(newName.c_str());
    m_workbook.changed = true;
    updateSheetTitle(oldName, newName);
    // Without an old name there is nothing to look for in formulas.
    if (!oldName.empty())
        renameReferences(oldName, newName);
    return oldName;
}

// Carries the new name into defined names and into the other parts that may refer to the sheet.
// Parts are opened one at a time, and only those that changed are kept, in m_referringParts, until
// saveChanges.
void WorkbookEditor::renameReferences(const std::string& oldName, const std::string& newName)
{
    // Both helpers write only when renameSheetInFormula gives a new text, and report whether it
    // did, so a part without references is not marked as changed.
    const auto renameText = [&](pugi::xml_node element) {
        const std::optional<std::string> formula = renameSheetInFormula(element.text().get(), oldName, newName);
        if (formula)
            element.text().set(formula->c_str());
        return formula.has_value();
    };
    const auto renameAttribute = [&](pugi::xml_attribute attribute) {
        const std::optional<std::string> formula = renameSheetInFormula(attribute.value(), oldName, newName);
        if (formula)
            attribute.set_value(formula->c_str());
        return formula.has_value();
    };

    // Defined names: print titles and areas, filter ranges, named ranges.
    const pugi::xml_node definedNames = childNamed(m_workbook.document.document_element(), "definedNames");
    for (const pugi::xml_node definedName : definedNames.children()) {
        if (definedName.type() == pugi::node_element && localName(definedName.name()) == "definedName")
            renameText(definedName);
    }

    // Formulas, validations, conditional formats and hyperlinks of the other sheets, chart
    // series and pivot table sources.
    const std::u32string firstSheet = foldedName(m_firstWorksheetPart);
    const std::u32string oldFolded = foldedName(oldName);
    for (std::uint64_t index = 0; index < m_archive.entryCount(); ++index) {
        const std::string name = m_archive.entryName(index);
        // Relationship files are left out, and so are parts outside these four folders.
        const bool candidate = name.ends_with(".xml")
            && (name.starts_with("xl/worksheets/") || name.starts_with("xl/charts/")
                || name.starts_with("xl/pivotCache/") || name.starts_with("xl/macrosheets/"))
            && name.find("/_rels/") == std::string::npos;
        // The first worksheet itself is skipped, so references inside its own cells are not
        // renamed here.
        if (!candidate || foldedName(name) == firstSheet)
            continue;
        auto part = std::make_unique<Part>();
        loadPart(*part, m_archive, name);
        bool changed = false;
        for (pugi::xml_node node = part->document.document_element(); node;) {
            if (node.type() == pugi::node_element) {
                const std::string_view element = localName(node.name());
                // The rename stands to the left of "|| changed" so that it still runs after an
                // earlier change; the other way round, only the first reference in a part would be
                // renamed. Local names let "f" match both a cell formula and the "c:f" of a chart
                // series.
                if (element == "f" || element == "formula" || element == "formula1" || element == "formula2")
                    changed = renameText(node) || changed;
                else if (element == "hyperlink" && node.attribute("location"))
                    changed = renameAttribute(node.attribute("location")) || changed;
                else if (element == "worksheetSource" && foldedName(node.attribute("sheet").value()) == oldFolded) {
                    node.attribute("sheet").set_value(newName.c_str());
                    changed = true;
                }
            }
            // Depth-first walk without recursion: a sheet may nest deeply.
            if (node.first_child()) {
                node = node.first_child();
                continue;
            }
            // After a last child the walk climbs to the nearest ancestor that has a next sibling.
            // Beyond the document node the parent is null, which ends the outer loop.
            while (node && !node.next_sibling())
                node = node.parent();
            if (node)
                node = node.next_sibling();
        }
        if (changed) {
            part->changed = true;
            m_referringParts.push_back(std::move(part));
        }
    }
}

// Sets fullCalcOnLoad, which makes Excel recalculate all formulas when it opens the workbook
// instead of showing the stored results.
void WorkbookEditor::requestFullCalculation()
{
    // The workbook children that the schema places after calcPr. A new calcPr goes before the
    // first of them, or at the end when there is none.
    static constexpr std::string_view kAfterCalcPr[]
        = {"oleSize",       "customWorkbookViews", "pivotCaches",       "smartTagPr", "smartTagTypes",
           "webPublishing", "fileRecoveryPr",      "webPublishObjects", "extLst"};
    pugi::xml_node workbook = m_workbook.document.document_element();
    pugi::xml_node calcPr = childNamed(workbook, "calcPr");
    if (!calcPr) {
        const std::string qualified = std::string(xmlPrefixOf(workbook.name())) + "calcPr";
        for (const pugi::xml_node child : workbook.children()) {
            if (child.type() == pugi::node_element
                && std::find(std::begin(kAfterCalcPr), std::end(kAfterCalcPr), localName(child.name()))
                    != std::end(kAfterCalcPr)) {
                calcPr = workbook.insert_child_before(qualified.c_str(), child);
                break;
            }
        }
        if (!calcPr)
            calcPr = workbook.append_child(qualified.c_str());
    }
    // pugixml ignores set_value on a missing attribute, so it is added first; an existing one,
    // such as "0", is overwritten.
    if (!calcPr.attribute("fullCalcOnLoad"))
        calcPr.append_attribute("fullCalcOnLoad");
    calcPr.attribute("fullCalcOnLoad").set_value(1);
    m_workbook.changed = true;
}

// The document properties repeat the sheet names in a list of titles. Only the first entry exactly
// equal to the old name is changed.
void WorkbookEditor::updateSheetTitle(const std::string& oldName, const std::string& newName)
{
    if (!m_appProperties || oldName.empty())
        return;
    const pugi::xml_node titles = childNamed(m_appProperties->document.document_element(), "TitlesOfParts");
    const pugi::xml_node vector = childNamed(titles, "vector");
    for (pugi::xml_node title : vector.children()) {
        if (title.type() == pugi::node_element && localName(title.name()) == "lpstr" && oldName == title.text().get()) {
            title.text().set(newName.c_str());
            m_appProperties->changed = true;
            return;
        }
    }
}

// Adds a minimal stylesheet together with the two entries that make it part of the package: a
// relationship from the workbook and a content type. addDateStyles calls it only when no
// stylesheet was loaded.
void WorkbookEditor::addStylesPart()
{
    // The new part goes beside the workbook: "xl/workbook.xml" gives "xl/styles.xml". This is why
    // the relationship's target below can be plain "styles.xml".
    const std::size_t slash = m_workbook.name.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_workbook.name.substr(0, slash + 1);
    m_styles.emplace();
    m_styles->name = folder + "styles.xml";
    loadPackagePart(m_styles->document, kMinimalStyles, m_styles->name);
    // Tells saveChanges to add a new entry, because there is none to replace.
    m_stylesAdded = true;

    // The relationship from the workbook, with an id no other relationship has.
    pugi::xml_node relationships = m_workbookRels.document.document_element();
    std::string id = "rIdStyles";
    // Tries rIdStyles, then rIdStyles1, rIdStyles2 and so on until one is free.
    for (int n = 1; hasRelationshipId(relationships, id); ++n)
        id = "rIdStyles" + std::to_string(n);
    const std::string& sheetType = m_worksheetRelationshipType;
    // Swapping only the last word, ".../relationships/worksheet" to ".../relationships/styles",
    // keeps the namespace this workbook already uses for its relationships. The type must end in
    // "worksheet", which findFirstWorksheet has tested.
    const std::string type = sheetType.substr(0, sheetType.size() - std::string_view("worksheet").size()) + "styles";
    pugi::xml_node relationship
        = relationships.append_child((std::string(xmlPrefixOf(relationships.name())) + "Relationship").c_str());
    relationship.append_attribute("Id").set_value(id.c_str());
    relationship.append_attribute("Type").set_value(type.c_str());
    relationship.append_attribute("Target").set_value("styles.xml");
    m_workbookRels.changed = true;

    pugi::xml_node types = m_contentTypes.document.document_element();
    if (!types)
        throw WorkbookFormatError("в архиве нет части [Content_Types].xml");
    pugi::xml_node override = types.append_child((std::string(xmlPrefixOf(types.name())) + "Override").c_str());
    // Part names in the content types start at the package root with a slash, unlike archive entry
    // names.
    override.append_attribute("PartName").set_value(("/" + m_styles->name).c_str());
    override.append_attribute("ContentType").set_value(kStylesContentType);
    m_contentTypes.changed = true;
}

// Gives for each base style the index of a cell format that looks the same but shows a date. An
// empty set returns at once, without adding or changing a stylesheet.
std::map<std::uint32_t, std::uint32_t> WorkbookEditor::addDateStyles(const std::set<std::uint32_t>& baseStyles)
{
    std::map<std::uint32_t, std::uint32_t> dateStyles;
    if (baseStyles.empty())
        return dateStyles;
    if (!m_styles)
        addStylesPart();
    pugi::xml_node styleSheet = m_styles->document.document_element();
    if (localName(styleSheet.name()) != "styleSheet")
        throw WorkbookFormatError("часть " + m_styles->name + " не является таблицей стилей");
    const std::string prefix(xmlPrefixOf(styleSheet.name()));

    // The number format: the workbook's own when it has this one, else a new one.
    pugi::xml_node numFmts = styleSheetChild(styleSheet, "numFmts");
    std::optional<std::uint32_t> formatId;
    // Starts at 163, so the first custom format gets 164; with 164 and 170 present the new one
    // gets 171.
    std::uint32_t highestId = kFirstCustomNumberFormat - 1;
    for (const pugi::xml_node numFmt : numFmts.children()) {
        if (numFmt.type() != pugi::node_element || localName(numFmt.name()) != "numFmt")
            continue;
        const std::uint32_t id = unsignedAttribute(numFmt, "numFmtId");
        highestId = std::max(highestId, id);
        if (!formatId && std::string_view(numFmt.attribute("formatCode").value()) == kDateFormatCode)
            formatId = id;
    }
    if (!formatId) {
        formatId = highestId + 1;
        pugi::xml_node numFmt = numFmts.append_child((prefix + "numFmt").c_str());
        numFmt.append_attribute("numFmtId").set_value(*formatId);
        numFmt.append_attribute("formatCode").set_value(kDateFormatCode);
    }
    // The count is removed and written anew, so it is right whether or not it was there before and
    // whether or not a format was added.
    numFmts.remove_attribute("count");
    numFmts.prepend_attribute("count").set_value(elementChildCount(numFmts, "numFmt"));

    // One cell format per base: a copy of the base with the date format.
    pugi::xml_node cellXfs = styleSheetChild(styleSheet, "cellXfs");
    // The position in this list is the style index that cells use, so the order of the elements
    // must be kept and new formats may only go at the end.
    std::vector<pugi::xml_node> formats;
    for (const pugi::xml_node xf : cellXfs.children()) {
        if (xf.type() == pugi::node_element && localName(xf.name()) == "xf")
            formats.push_back(xf);
    }
    // A stylesheet without cell formats gets a plain one, so that index 0 exists as a base to
    // copy.
    if (formats.empty()) {
        pugi::xml_node xf = cellXfs.append_child((prefix + "xf").c_str());
        for (const char* name : {"numFmtId", "fontId", "fillId", "borderId", "xfId"})
            xf.append_attribute(name).set_value(0);
        formats.push_back(xf);
    }
    for (const std::uint32_t base : baseStyles) {
        const pugi::xml_node baseFormat = formats[base < formats.size() ? base : 0];
        // A base that already has the date format is reused instead of copied.
        if (unsignedAttribute(baseFormat, "numFmtId") == *formatId) {
            dateStyles[base] = base < formats.size() ? base : 0;
            continue;
        }
        // Copying keeps the font, fill, borders and alignment of the base; only the number format
        // is replaced.
        pugi::xml_node xf = cellXfs.append_copy(baseFormat);
        if (!xf.attribute("numFmtId"))
            xf.prepend_attribute("numFmtId");
        xf.attribute("numFmtId").set_value(*formatId);
        // The flag marks the number format as the cell format's own, even when the base had it
        // turned off.
        if (!xf.attribute("applyNumberFormat"))
            xf.append_attribute("applyNumberFormat");
        xf.attribute("applyNumberFormat").set_value(1);
        // The size before the push is the index of the new format: with 5 formats, the first copy
        // gets 5 and the next 6.
        dateStyles[base] = static_cast<std::uint32_t>(formats.size());
        formats.push_back(xf);
    }
    cellXfs.remove_attribute("count");
    cellXfs.prepend_attribute("count").set_value(formats.size());
    m_styles->changed = true;
    return dateStyles;
}

// Takes the calculation chain out of the relationships and content types; the entry itself is
// deleted by saveChanges. Does nothing when the workbook has no chain or it is already dropped.
// Excel builds the chain again when it is absent.
void WorkbookEditor::dropCalcChain()
{
    if (!m_calcChainPart || m_calcChainDropped)
        return;
    pugi::xml_node relationships = m_workbookRels.document.document_element();
    for (pugi::xml_node node = relationships.first_child(); node;) {
        // The next sibling is taken before the node may be removed, since a removed node can no
        // longer lead to it.
        const pugi::xml_node next = node.next_sibling();
        if (node.type() == pugi::node_element && m_calcChainRelationshipId == node.attribute("Id").value())
            relationships.remove_child(node);
        node = next;
    }
    const std::string partName = "/" + *m_calcChainPart;
    pugi::xml_node types = m_contentTypes.document.document_element();
    for (pugi::xml_node node = types.first_child(); node;) {
        const pugi::xml_node next = node.next_sibling();
        // The leading slash added above matches the form of PartName, as in "/xl/calcChain.xml",
        // and the names are compared in folded form.
        if (node.type() == pugi::node_element && localName(node.name()) == "Override"
            && foldedName(node.attribute("PartName").value()) == foldedName(partName))
            types.remove_child(node);
        node = next;
    }
    m_workbookRels.changed = true;
    m_contentTypes.changed = true;
    m_calcChainDropped = true;
}

// Writes into the target the parts marked as changed and leaves its other entries alone. Parts are
// found there by name, so the target must hold the same entries as the source archive; a changed
// part it lacks is an error.
void WorkbookEditor::saveChanges(ZipArchive& target) const
{
    const auto save = [&target](const Part& part) {
        if (!part.changed)
            return;
        const std::optional<std::uint64_t> index = target.find(part.name);
        if (!index)
            throw WorkbookFormatError("в книге нет части " + part.name);
        target.replaceEntry(*index, savePackagePart(part.document));
    };
    save(m_workbook);
    save(m_workbookRels);
    save(m_contentTypes);
    if (m_appProperties)
        save(*m_appProperties);
    for (const std::unique_ptr<Part>& part : m_referringParts)
        save(*part);
    // A new stylesheet is added as an entry, because save would throw on a name the target does
    // not have.
    if (m_styles && m_stylesAdded)
        target.addEntry(m_styles->name, savePackagePart(m_styles->document));
    else if (m_styles)
        save(*m_styles);
    if (m_calcChainDropped) {
        // A chain that is named in the relationships but has no entry in the target is passed over
        // without an error.
        if (const std::optional<std::uint64_t> index = target.find(*m_calcChainPart))
            target.deleteEntry(*index);
    }
}

} // namespace kalvet
