#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_document;
}

namespace kalvet {

/// Helpers for the Open Packaging Conventions that hold an .xlsx together: relationship parts
/// and how their targets name other parts.

struct PackageRelationship {
    std::string id;
    std::string type;   ///< relationship type URI
    std::string target; ///< as written, relative to the source part's folder unless it starts with '/'
    bool external = false;
};

/// Reads the relationships of a .rels part. Throws WorkbookFormatError when it is not XML.
std::vector<PackageRelationship> readRelationships(const pugi::xml_document& relsPart);

/// True when the relationship type URI names `kind`, e.g. "worksheet" or "officeDocument"
/// (transitional and strict namespaces alike).
bool relationshipTypeIs(std::string_view type, std::string_view kind);

/// The .rels part of a part: "xl/workbook.xml" → "xl/_rels/workbook.xml.rels"; "" → "_rels/.rels".
std::string relationshipsPartName(std::string_view partName);

/// The archive entry name that a relationship target in `sourcePart` points to, with "." and ".."
/// resolved: ("xl/workbook.xml", "worksheets/sheet1.xml") → "xl/worksheets/sheet1.xml".
std::string resolveRelationshipTarget(std::string_view sourcePart, std::string_view target);

/// Parses a small package part into `document`, keeping its declaration, comments and
/// processing instructions. Throws WorkbookFormatError naming the part when it is not XML.
void loadPackagePart(pugi::xml_document& document, const std::string& content, const std::string& partName);

/// Writes a part back as compact XML.
std::string savePackagePart(const pugi::xml_document& document);

} // namespace kalvet
