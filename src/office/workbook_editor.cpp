#include "office/workbook_editor.h"

#include "office/package_parts.h"
#include "office/workbook_error.h"

#include <stdexcept>
#include <string_view>

namespace kalvet {

namespace {

constexpr const char* kContentTypesPart = "[Content_Types].xml";
constexpr const char* kPackageRelsPart = "_rels/.rels";

std::string_view localName(const char* name)
{
    const std::string_view text(name);
    const std::size_t colon = text.find(':');
    return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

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
        const std::string_view name = attribute.name();
        if (name.size() > 3 && name.ends_with(":id"))
            return attribute.value();
    }
    return {};
}

/// Decodes UTF-8 into code points; invalid bytes count as one code point each.
std::u32string codePoints(std::string_view text)
{
    std::u32string result;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (at + length > text.size()) {
            result += lead;
            ++at;
            continue;
        }
        char32_t value = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length; ++k)
            value = (value << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
        result += value;
        at += length;
    }
    return result;
}

/// Sheet names compare without regard to case, as Excel compares them (Latin and Cyrillic).
std::u32string foldedName(std::string_view name)
{
    std::u32string folded = codePoints(name);
    for (char32_t& c : folded) {
        if ((c >= U'A' && c <= U'Z') || (c >= U'\u0410' && c <= U'\u042F'))
            c += 0x20;
        else if (c == U'\u0401')
            c = U'\u0451';
    }
    return folded;
}

/// Excel's rules for a sheet name: 1 to 31 characters, none of : \ / ? * [ ], no apostrophe
/// at either end, not "History".
bool isAcceptableSheetName(std::string_view name)
{
    std::size_t utf16Units = 0;
    for (const char32_t c : codePoints(name))
        utf16Units += c > 0xFFFF ? 2 : 1;
    if (utf16Units == 0 || utf16Units > 31 || name.front() == '\'' || name.back() == '\'')
        return false;
    if (name.find_first_of(":\\/?*[]") != std::string_view::npos)
        return false;
    return foldedName(name) != U"history";
}

} // namespace

WorkbookEditor::WorkbookEditor(const ZipArchive& archive)
{
    Part packageRels;
    if (!archive.find(kPackageRelsPart))
        throw WorkbookFormatError("в архиве нет книги Excel (нет части _rels/.rels)");
    loadPart(packageRels, archive, kPackageRelsPart);

    std::string workbookPart;
    std::string appPropertiesPart;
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
    if (localName(m_workbook.document.document_element().name()) != "workbook")
        throw WorkbookFormatError("часть " + workbookPart + " не является книгой Excel");

    const std::string workbookRelsPart = relationshipsPartName(workbookPart);
    if (!archive.find(workbookRelsPart))
        throw WorkbookFormatError("в книге нет части " + workbookRelsPart);
    loadPart(m_workbookRels, archive, workbookRelsPart);
    findFirstWorksheet(m_workbookRels);

    if (!appPropertiesPart.empty() && archive.find(appPropertiesPart)) {
        m_appProperties.emplace();
        loadPart(*m_appProperties, archive, appPropertiesPart);
    }
    if (m_calcChainPart) {
        if (!archive.find(kContentTypesPart))
            throw WorkbookFormatError("в архиве нет части [Content_Types].xml");
        loadPart(m_contentTypes, archive, kContentTypesPart);
    }
}

void WorkbookEditor::loadPart(Part& part, const ZipArchive& archive, const std::string& name)
{
    part.name = name;
    loadPackagePart(part.document, archive.readEntry(*archive.find(name)), name);
}

void WorkbookEditor::findFirstWorksheet(const Part& workbookRels)
{
    const std::vector<PackageRelationship> relationships = readRelationships(workbookRels.document);
    for (const PackageRelationship& relationship : relationships) {
        if (!relationship.external && relationshipTypeIs(relationship.type, "calcChain")) {
            m_calcChainPart = resolveRelationshipTarget(m_workbook.name, relationship.target);
            m_calcChainRelationshipId = relationship.id;
        }
    }
    const pugi::xml_node sheets = childNamed(m_workbook.document.document_element(), "sheets");
    for (const pugi::xml_node sheet : sheets.children()) {
        if (sheet.type() != pugi::node_element || localName(sheet.name()) != "sheet")
            continue;
        const std::string_view id = sheetRelationshipId(sheet);
        for (const PackageRelationship& relationship : relationships) {
            if (relationship.id == id && !relationship.external
                && relationshipTypeIs(relationship.type, "worksheet")) {
                m_firstSheet = sheet;
                m_firstWorksheetPart = resolveRelationshipTarget(m_workbook.name, relationship.target);
                return;
            }
        }
    }
    throw WorkbookFormatError("в книге нет ни одного рабочего листа");
}

void WorkbookEditor::renameFirstWorksheet(const std::string& newName)
{
    const std::string oldName = m_firstSheet.attribute("name").value();
    if (oldName == newName)
        return;
    if (!isAcceptableSheetName(newName))
        throw std::runtime_error("Excel не допускает имя листа \"" + newName + "\".");
    const std::u32string folded = foldedName(newName);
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
}

void WorkbookEditor::updateSheetTitle(const std::string& oldName, const std::string& newName)
{
    if (!m_appProperties || oldName.empty())
        return;
    const pugi::xml_node titles = childNamed(m_appProperties->document.document_element(), "TitlesOfParts");
    const pugi::xml_node vector = childNamed(titles, "vector");
    for (pugi::xml_node title : vector.children()) {
        if (title.type() == pugi::node_element && localName(title.name()) == "lpstr"
            && oldName == title.text().get()) {
            title.text().set(newName.c_str());
            m_appProperties->changed = true;
            return;
        }
    }
}

void WorkbookEditor::dropCalcChain()
{
    if (!m_calcChainPart || m_calcChainDropped)
        return;
    pugi::xml_node relationships = m_workbookRels.document.document_element();
    for (pugi::xml_node node = relationships.first_child(); node;) {
        const pugi::xml_node next = node.next_sibling();
        if (node.type() == pugi::node_element && m_calcChainRelationshipId == node.attribute("Id").value())
            relationships.remove_child(node);
        node = next;
    }
    const std::string partName = "/" + *m_calcChainPart;
    pugi::xml_node types = m_contentTypes.document.document_element();
    for (pugi::xml_node node = types.first_child(); node;) {
        const pugi::xml_node next = node.next_sibling();
        if (node.type() == pugi::node_element && localName(node.name()) == "Override"
            && foldedName(node.attribute("PartName").value()) == foldedName(partName))
            types.remove_child(node);
        node = next;
    }
    m_workbookRels.changed = true;
    m_contentTypes.changed = true;
    m_calcChainDropped = true;
}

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
    if (m_calcChainDropped) {
        if (const std::optional<std::uint64_t> index = target.find(*m_calcChainPart))
            target.deleteEntry(*index);
    }
}

} // namespace kalvet
