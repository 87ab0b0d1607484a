#include "workbook_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kalvet::test {

namespace {

const std::string kScripts = KALVET_SOURCE_DIR "/tests/office/";
constexpr const char* kPython = "/usr/bin/python3";

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

/// Runs a command and returns its standard output; throws when it fails.
std::string run(const std::string& command)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[65536];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, count);
    const int status = pclose(pipe);
    if (status != 0)
        throw std::runtime_error(command + " failed:\n" + output);
    return output;
}

std::string fromHex(const std::string& hex)
{
    std::string text;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return text;
}

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> result;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t'))
        result.push_back(field);
    if (!line.empty() && line.back() == '\t')
        result.emplace_back();
    return result;
}

} // namespace

std::string WorkbookFacts::cell(int row, int column) const
{
    const auto found = cells.find({row, column});
    return found == cells.end() ? std::string() : found->second;
}

std::string WorkbookFacts::kind(int row, int column) const
{
    const auto found = types.find({row, column});
    return found == types.end() ? std::string() : found->second.kind;
}

WorkbookFacts readWorkbook(const std::filesystem::path& path)
{
    WorkbookFacts facts;
    std::string output;
    try {
        output = run(std::string(kPython) + " " + quoted(kScripts + "read_workbook.py") + " " + quoted(path.string()));
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
        return facts;
    }
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = fields(line);
        if (f.empty())
            continue;
        const std::string& kind = f[0];
        if (kind == "sheet" && f.size() == 3)
            facts.sheets.push_back(fromHex(f[2]));
        else if (kind == "cell" && f.size() == 4)
            facts.cells[{std::stoi(f[1]), std::stoi(f[2])}] = fromHex(f[3]);
        else if (kind == "type" && f.size() == 5)
            facts.types[{std::stoi(f[1]), std::stoi(f[2])}] = {f[3], fromHex(f[4])};
        else if (kind == "xf" && f.size() == 3)
            facts.cellFormats.push_back(fromHex(f[2]));
        else if (kind == "defined" && f.size() == 3)
            facts.definedNames[fromHex(f[1])] = fromHex(f[2]);
        else if (kind == "other" && f.size() == 4)
            facts.otherCells[{std::stoi(f[1]), std::stoi(f[2])}] = fromHex(f[3]);
        else if (kind == "style" && f.size() == 6)
            facts.headerStyles[std::stoi(f[2])] = {f[3] == "1", f[4], f[5]};
        else if (kind == "width" && f.size() == 3)
            facts.widths[f[1]] = f[2];
        else if (kind == "freeze" && f.size() == 2)
            facts.freeze = f[1];
        else if (kind == "dimension" && f.size() == 3) {
            facts.declaredDimension = f[1];
            facts.actualDimension = f[2];
        } else if (kind == "ordered" && f.size() == 2)
            facts.ordered = f[1] == "YES";
        else if (kind == "zip" && f.size() == 2)
            facts.zipCheck = f[1];
        else if (kind == "part" && f.size() == 2)
            facts.parts.insert(f[1]);
        else if (kind == "override" && f.size() == 2)
            facts.overrides.insert(f[1]);
        else if (kind == "target" && f.size() == 2)
            facts.workbookTargets.insert(f[1]);
        else if (kind == "title" && f.size() == 2)
            facts.titles.push_back(fromHex(f[1]));
        else
            ADD_FAILURE() << "unexpected reader output: " << line;
    }
    return facts;
}

void makeTemplate(const std::string& variant, const std::filesystem::path& path)
{
    run(std::string(kPython) + " " + quoted(kScripts + "make_template.py") + " " + variant + " "
        + quoted(path.string()));
}

bool libreOfficeReady()
{
    if (std::filesystem::exists("/usr/bin/soffice"))
        return true;
    const char* required = std::getenv("KALVET_REQUIRE_LIBREOFFICE");
    if (required != nullptr && std::string(required) == "1")
        ADD_FAILURE() << "/usr/bin/soffice is missing, although the test command installs LibreOffice "
                         "(libreoffice-calc-nogui, libreoffice-writer-nogui)";
    return false;
}

std::filesystem::path convertWithLibreOffice(const std::filesystem::path& document, const std::string& filter)
{
    const std::filesystem::path folder = document.parent_path();
    const std::filesystem::path converted = folder / "converted";
    std::filesystem::create_directories(converted);
    try {
        run("cd " + quoted(folder.string()) + " && HOME=" + quoted(folder.string())
            + " timeout 300 /usr/bin/soffice -env:UserInstallation=file://" + folder.string()
            + "/lo-profile --headless --convert-to " + quoted(filter) + " --outdir " + quoted(converted.string())
            + " " + quoted(document.filename().string()));
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
        return {};
    }
    const std::string extension = filter.substr(0, filter.find(':'));
    const std::filesystem::path single = converted / (document.stem().string() + "." + extension);
    if (std::filesystem::exists(single))
        return single;
    if (!std::filesystem::is_empty(converted))
        return converted;
    ADD_FAILURE() << "LibreOffice wrote nothing for " << document;
    return {};
}

std::vector<std::vector<std::string>> parseCsv(const std::string& text)
{
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(std::move(field));
            field.clear();
        } else if (c == '\n') {
            rows.back().push_back(std::move(field));
            field.clear();
            rows.emplace_back();
        } else if (c != '\r') {
            field += c;
        }
    }
    if (!field.empty() || !rows.back().empty())
        rows.back().push_back(field);
    return rows;
}

std::string archiveEntry(const std::filesystem::path& archive, const std::string& entry)
{
    return run(std::string(kPython) + " -c 'import sys, zipfile; sys.stdout.buffer.write("
               "zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' "
               + quoted(archive.string()) + " " + quoted(entry));
}

std::filesystem::path makeTemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kalvet-office-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace kalvet::test
