/*
 * Gives the office tests an independent view of the files under test, by running Python scripts
 * and LibreOffice on the build machine and turning their output into C++ values. Commands go
 * through one helper that throws on a non-zero exit status, and file paths pass through hostPath
 * before they enter a command line. Reading a workbook and converting a document report such an
 * error as a test failure and return an empty result, whereas making a template or extracting an
 * archive entry lets the exception reach the caller. The remaining helpers parse CSV and read raw
 * bytes.
 */
#include "workbook_reader.h"

#include "base/utf8_path.h"
#include "host_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kalvet::test {

namespace {

// Python, its openpyxl and LibreOffice are the build machine's, also for a Windows build under Wine.
const std::string kScripts = KALVET_SOURCE_DIR "/tests/office/";
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kSoffice = "/usr/bin/soffice";

using std::chrono::seconds;

/// Runs a command on the build machine and returns its standard output; throws when it fails.
std::string run(const std::string& command, seconds timeout = seconds(120))
{
    const HostResult result = runOnHost(command, timeout);
    if (result.status != 0)
        throw std::runtime_error(command + " failed (exit status " + std::to_string(result.status) + "):\n"
                                 + result.errors + result.output);
    return result.output;
}

// Turns each pair of hex digits into one byte, so "4142" becomes "AB". A single digit left at the
// end is ignored, and a pair that std::stoi cannot parse throws.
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
    // std::getline yields no field after a final tab, so the empty one is added here. Without it
    // "cell\t1\t2\t", a cell with empty text, would have three fields instead of four and be
    // rejected by readWorkbook.
    if (!line.empty() && line.back() == '\t')
        result.emplace_back();
    return result;
}

} // namespace

// An absent cell and a cell with empty text both give an empty string; look in cells itself to
// tell them apart.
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

// Runs read_workbook.py and sorts its tab-separated lines into the facts by their first field.
// Free text such as cell values and sheet names arrives in hex, so a tab or line break inside it
// cannot split a record.
WorkbookFacts readWorkbook(const std::filesystem::path& path)
{
    WorkbookFacts facts;
    std::string output;
    try {
        output = run(std::string(kPython) + " " + shellQuoted(kScripts + "read_workbook.py") + " "
                     + shellQuoted(hostPath(path)));
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
        // The failure is already recorded, so the caller gets empty facts and its further checks
        // run against those.
        return facts;
    }
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = fields(line);
        if (f.empty())
            continue;
        const std::string& kind = f[0];
        // The field count is part of each condition, so a known kind with the wrong number of
        // fields ends in the last branch and fails the test instead of reading past the vector. A
        // new kind of line in the script needs a branch here.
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

// Unlike readWorkbook, this lets a failed command throw, as a test cannot go on without its
// template. The variant enters the command unquoted and has to be a single plain word.
void makeTemplate(const std::string& variant, const std::filesystem::path& path)
{
    run(std::string(kPython) + " " + shellQuoted(kScripts + "make_template.py") + " " + variant + " "
        + shellQuoted(hostPath(path)));
}

bool libreOfficeReady()
{
    // With an error code, exists does not throw; a path that cannot be checked counts as missing.
    std::error_code ignored;
    if (std::filesystem::exists(localPath(kSoffice), ignored))
        return true;
    // The result is false either way, but with this variable set to 1 a missing LibreOffice also
    // fails the test, so it cannot pass unnoticed.
    const char* required = std::getenv("KALVET_REQUIRE_LIBREOFFICE");
    if (required != nullptr && std::string(required) == "1")
        ADD_FAILURE() << "/usr/bin/soffice is missing, although the test command installs LibreOffice "
                         "(libreoffice-calc-nogui, libreoffice-writer-nogui)";
    return false;
}

// Returns the converted file, or the whole output folder when LibreOffice wrote files under other
// names, so callers must be ready for both. An empty path means failure, which is already
// recorded.
std::filesystem::path convertWithLibreOffice(const std::filesystem::path& document, const std::string& filter)
{
    const std::filesystem::path folder = document.parent_path();
    const std::filesystem::path converted = folder / "converted";
    std::filesystem::create_directories(converted);
    // Home and user profile are placed beside the document, which keeps the conversion apart from
    // the user's own LibreOffice settings.
    const std::string hostFolder = hostPath(folder);
    try {
        // LibreOffice stops itself after 300 s; the command is given a little more.
        run("cd " + shellQuoted(hostFolder) + " && HOME=" + shellQuoted(hostFolder) + " timeout 300 " + kSoffice
                + " -env:UserInstallation=file://" + hostFolder + "/lo-profile --headless --convert-to "
                + shellQuoted(filter) + " --outdir " + shellQuoted(hostPath(converted)) + " "
                + shellQuoted(utf8FromPath(document.filename())),
            seconds(330));
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
        return {};
    }
    // The part before the colon is the file extension; a filter without a colon is used whole,
    // because substr then takes everything.
    const std::string extension = filter.substr(0, filter.find(':'));
    const std::filesystem::path single = converted / (document.stem().string() + "." + extension);
    if (std::filesystem::exists(single))
        return single;
    if (!std::filesystem::is_empty(converted))
        return converted;
    ADD_FAILURE() << "LibreOffice wrote nothing for " << document;
    return {};
}

// Splits CSV text into rows of fields in one pass. Inside quotes, commas and line breaks are
// content, so "a,b" in quotes stays one field.
std::vector<std::vector<std::string>> parseCsv(const std::string& text)
{
    // Starts with one empty row so that rows.back() is valid from the first character; empty text
    // therefore gives one row without fields.
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote stands for one quote character, and the second is skipped so that it
            // does not close the field: "a""b" reads as a"b.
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
            // A moved-from string has an unspecified value, so it is cleared before the next field
            // is collected.
            field.clear();
        } else if (c == '\n') {
            rows.back().push_back(std::move(field));
            field.clear();
            // A final line break leaves an empty last row: "a,b\n" gives the row a, b and then a
            // row with no fields.
            rows.emplace_back();
        } else if (c != '\r') {
            field += c;
        }
    }
    // Stores the last field when the text does not end with a line break. The check on the row
    // keeps an empty field after a final comma, so "a," gives two fields.
    if (!field.empty() || !rows.back().empty())
        rows.back().push_back(field);
    return rows;
}

// Python writes the entry's bytes straight to standard output, without text decoding. A name that
// is not in the archive makes Python exit with an error, and run then throws.
std::string archiveEntry(const std::filesystem::path& archive, const std::string& entry)
{
    return run(std::string(kPython)
               + " -c 'import sys, zipfile; sys.stdout.buffer.write("
                 "zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' "
               + shellQuoted(hostPath(archive)) + " " + shellQuoted(entry));
}

std::filesystem::path makeTemporaryFolder()
{
    return freshTemporaryFolder("kalvet-office");
}

std::string fileBytes(const std::filesystem::path& path)
{
    // Binary mode keeps line endings unchanged on Windows, which byte comparisons rely on. A file
    // that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace kalvet::test
