/*
 * Looks for the plain text in the raw bytes of the file, and sets LOCALAPPDATA for this process.
 */
#include "private_file.h"

#include "base/utf8_path.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace kalvet::test {

std::string privacyFault(const std::string& path, std::string_view plainText)
{
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    if (!in)
        return path + " is not there";
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // plainText must not be empty: an empty text is found in any file.
    if (bytes.find(plainText) != std::string::npos)
        return path + " holds \"" + std::string(plainText) + "\" unencrypted";
    return {};
}

void useUserDataFolder(const std::string& folder)
{
    _putenv_s("LOCALAPPDATA", folder.c_str());
}

} // namespace kalvet::test
