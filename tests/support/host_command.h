#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace kalvet::test {

/// What a command of the build machine left behind.
struct HostResult {
    int status = -1;    ///< its exit status; 124 when the time allowed ran out and it was stopped
    std::string output; ///< its standard output, byte for byte
    std::string errors; ///< its standard error
};

/// Runs a shell command (/bin/sh) on the build machine and waits for it, at most `timeout`.
/// Native builds run it directly. A Windows build runs under Wine, which starts the machine's
/// programs from drive Z: but connects no output and tells no exit status: there the command
/// writes both into files of a temporary folder, the exit status last, and the caller polls for
/// it. Throws std::runtime_error when the command cannot be started or leaves no status in time.
HostResult runOnHost(const std::string& command, std::chrono::seconds timeout);

/// `text` as one word of a shell command line, in single quotes.
std::string shellQuoted(std::string_view text);

/// The build machine's name (UTF-8) of a file this program sees as `path`: the same path in a
/// native build; under Wine, a path on drive Z: (the machine's root) without the drive and with
/// forward slashes. Throws std::runtime_error for a path the machine cannot see.
std::string hostPath(const std::filesystem::path& path);

/// The path under which this program opens the build machine's file `hostFile` (UTF-8, absolute):
/// the same in a native build, on drive Z: under Wine.
std::filesystem::path localPath(std::string_view hostFile);

/// A fresh empty folder named `stem`-<random> in the system's temporary folder.
std::filesystem::path freshTemporaryFolder(std::string_view stem);

} // namespace kalvet::test
