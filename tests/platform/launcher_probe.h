#pragma once

// What the tests of the detached process start need of each platform: the probe program they
// start, the environment it reads, and the system's own folders a program is looked for in.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kalvet::test {

/// Makes `file` the probe program: a shell script on POSIX, a copy of kalvet_probe_program on
/// Windows (which starts only programs). Started, the probe writes into the folder that
/// KALVET_PROBE_RECORDS names, each file whole or not at all:
///   arguments    the number of its arguments, then each on a line of its own
///   cwd          its working directory
///   environment  the value of KALVET_PROBE_VALUE
///   place        the full path it was started from (written last)
/// With KALVET_PROBE_LINGER=1 it then writes "pid", its process id, and stays until a file
/// "release" appears there, then writes "done" (the text "done"). While it stays, it holds no
/// file but the standard input and outputs.
void placeProbe(const std::filesystem::path& file);

/// The value of this process's environment variable (UTF-8); nothing when it is not set.
std::optional<std::string> environmentVariable(const char* name);

/// Sets this process's environment variable (UTF-8), or removes it when `value` is nothing:
/// programs started from now on inherit it.
void setEnvironmentVariable(const char* name, const std::optional<std::string>& value);

/// The system's own folders a bare program name is looked for in, between the working
/// directory and PATH, each with the name of its lookup test case: none on POSIX, System32
/// ("system") on Windows.
std::vector<std::pair<std::string, std::filesystem::path>> systemLookupFolders();

} // namespace kalvet::test
