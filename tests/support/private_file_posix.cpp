/*
 * Checks with stat that a file and its folder are open to their owner alone, and sets
 * XDG_DATA_HOME for this process.
 */
#include "private_file.h"

#include <cstdlib>

#include <sys/stat.h>

namespace kalvet::test {

namespace {

std::string modeFault(const std::string& path, mode_t wanted)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return path + " is not there";
    const mode_t mode = status.st_mode & 0777;
    // The mode is written as three octal digits: 0644 gives 6, 4 and 4.
    if (mode != wanted)
        return path + " has mode " + std::to_string(mode >> 6) + std::to_string((mode >> 3) & 7)
            + std::to_string(mode & 7);
    return {};
}

} // namespace

std::string privacyFault(const std::string& path, std::string_view)
{
    // The path must have a folder part: without a slash this yields the path itself.
    const std::string folder = path.substr(0, path.find_last_of('/'));
    std::string fault = modeFault(path, 0600);
    if (fault.empty())
        fault = modeFault(folder, 0700);
    return fault;
}

void useUserDataFolder(const std::string& folder)
{
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
}

} // namespace kalvet::test
