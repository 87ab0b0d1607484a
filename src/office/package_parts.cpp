#include "office/package_parts.h"

#include "office/workbook_error.h"

#include <pugixml.hpp>

#include <sstream>

namespace kalvet {

namespace {

std::string_view localName(const char* name)
{
    const std::string_view text(name);
    const std::size_t colon = text.find(':');
    return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

} // namespace

void loadPackagePart(pugi::xml_document& document, const std::string& content, const std::string& partName)
{
    const unsigned options = (pugi::parse_full & ~pugi::parse_doctype) | pugi::parse_ws_pcdata_single;
    const pugi::xml_parse_result result
        = document.load_buffer(content.data(), content.size(), options, pugi::encoding_auto);
    if (!result || !document.document_element())
        throw WorkbookFormatError("часть " + partName + " не является правильным XML");
}

std::string savePackagePart(const pugi::xml_document& document)
{
    std::ostringstream out;
    document.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

std::vector<PackageRelationship> readRelationships(const pugi::xml_document& relsPart)
{
    std::vector<PackageRelationship> relationships;
    for (const pugi::xml_node node : relsPart.document_element().children()) {
        if (node.type() != pugi::node_element || localName(node.name()) != "Relationship")
            continue;
        PackageRelationship relationship;
        relationship.id = node.attribute("Id").value();
        relationship.type = node.attribute("Type").value();
        relationship.target = node.attribute("Target").value();
        relationship.external = std::string_view(node.attribute("TargetMode").value()) == "External";
        relationships.push_back(std::move(relationship));
    }
    return relationships;
}

bool relationshipTypeIs(std::string_view type, std::string_view kind)
{
    return type.size() > kind.size() && type.ends_with(kind) && type[type.size() - kind.size() - 1] == '/';
}

std::string relationshipsPartName(std::string_view partName)
{
    const std::size_t slash = partName.rfind('/');
    const std::string_view folder
        = slash == std::string_view::npos ? std::string_view() : partName.substr(0, slash + 1);
    const std::string_view file = slash == std::string_view::npos ? partName : partName.substr(slash + 1);
    return std::string(folder) + "_rels/" + std::string(file) + ".rels";
}

std::string resolveRelationshipTarget(std::string_view sourcePart, std::string_view target)
{
    std::string path;
    if (target.starts_with('/')) {
        path = target.substr(1);
    } else {
        const std::size_t slash = sourcePart.rfind('/');
        if (slash != std::string_view::npos)
            path = sourcePart.substr(0, slash + 1);
        path += target;
    }
    std::vector<std::string_view> segments;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string resolved;
    for (const std::string_view segment : segments) {
        if (!resolved.empty())
            resolved += '/';
        resolved += segment;
    }
    return resolved;
}

} // namespace kalvet
