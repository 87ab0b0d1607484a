/*
 * Runs a shell command on the build machine and collects its exit status, output and errors
 * through files in a fresh temporary folder. runOnHost() writes the command and a runner script
 * there, starts the runner with /bin/sh and reads the results once the status file exists. Under
 * Wine the runner is only started and the status file polled for; natively the call to the shell
 * waits. hostPath() and localPath() translate between this program's paths and the machine's, and
 * shellQuoted() keeps paths whole inside the script.
 */
#include "host_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kalvet::test {

namespace {

namespace fs = std::filesystem;

// Through u8string the bytes are taken as UTF-8; a path made from a plain char string would use
// the code page on Windows.
fs::path fromUtf8(std::string_view text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string toUtf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A file that is not there reads as empty.
std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
    // Closed before the check, since buffered text may fail to reach the file only now.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + toUtf8(file));
}

/// Removes the folder of one command when the run ends, however it ends.
struct FolderRemover {
    fs::path folder;
    ~FolderRemover()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

#ifdef _WIN32
std::wstring wide(const std::string& utf8)
{
    // MultiByteToWideChar fails on a length of 0.
    if (utf8.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
    return text;
}

/// Starts the machine's /bin/sh on a script (a host path) and returns at once: Wine gives no
/// handle to wait on for a program of the machine.
void startShell(const std::string& script)
{
    const std::wstring shell = L"Z:\\bin\\sh";
    // CreateProcessW may write into the command line, so it must be a modifiable string.
    std::wstring commandLine = L"\"" + shell + L"\" \"" + wide(script) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(shell.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
        throw std::runtime_error("cannot start Z:\\bin\\sh: error " + std::to_string(GetLastError()));
    if (process.hThread != nullptr)
        CloseHandle(process.hThread);
    if (process.hProcess != nullptr)
        CloseHandle(process.hProcess);
}
#endif

} // namespace

// A single quote cannot stand inside single quotes, so each one closes the word, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(std::string_view text)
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

std::string hostPath(const fs::path& path)
{
    std::string text = toUtf8(fs::absolute(path));
#ifdef _WIN32
    if (text.size() < 2 || (text[0] != 'Z' && text[0] != 'z') || text[1] != ':')
        throw std::runtime_error(text + " is not on drive Z:, the build machine's root");
    // Z:\tmp\a becomes /tmp/a.
    text.erase(0, 2);
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.empty())
        text = "/";
#endif
    return text;
}

fs::path localPath(std::string_view hostFile)
{
#ifdef _WIN32
    return fromUtf8("Z:" + std::string(hostFile)).make_preferred();
#else
    return fromUtf8(hostFile);
#endif
}

fs::path freshTemporaryFolder(std::string_view stem)
{
    // create_directory fails on a name already taken: the folder is this caller's alone.
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%08x", static_cast<unsigned>(random()));
        const fs::path folder = base / fromUtf8(std::string(stem) + suffix);
        // False means the folder exists already, so another number is tried; other failures throw.
        if (fs::create_directory(folder))
            return folder;
    }
    throw std::runtime_error("cannot make a temporary folder in " + toUtf8(base));
}

HostResult runOnHost(const std::string& command, std::chrono::seconds timeout)
{
    const FolderRemover work{freshTemporaryFolder("kalvet-host")};
    const std::string host = hostPath(work.folder);
    // In a file of its own the command needs no quoting and may have several lines.
    writeAll(work.folder / "command.sh", command + "\n");
    // The exit status is written last and appears at once (a rename), when the output is complete.
    std::string runner;
#ifdef _WIN32
    // A program Wine starts does not get the machine's usual PATH.
    runner += "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\nexport PATH\n";
#endif
    // timeout signals the command when the time is up and kills it 10 seconds later if it still
    // runs. Its exit status must be taken by the very next line of the script. The rename stays
    // inside one folder, so a poll never finds a status file that is still empty.
    runner += "timeout -k 10 " + std::to_string(timeout.count()) + " /bin/sh " + shellQuoted(host + "/command.sh")
        + " </dev/null >" + shellQuoted(host + "/output") + " 2>" + shellQuoted(host + "/errors") + "\n" + "echo $? >"
        + shellQuoted(host + "/status.part") + "\n" + "mv " + shellQuoted(host + "/status.part") + " "
        + shellQuoted(host + "/status") + "\n";
    writeAll(work.folder / "run.sh", runner);

    const fs::path statusFile = work.folder / "status";
#ifdef _WIN32
    startShell(host + "/run.sh");
    // The runner stops the command after `timeout`; the margin covers starting and stopping.
    const auto deadline = std::chrono::steady_clock::now() + timeout + std::chrono::seconds(30);
    while (!fs::exists(statusFile) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
#else
    const std::string line = "/bin/sh " + shellQuoted(host + "/run.sh");
    // -1 means that no child process could be made; how the command itself ended is read from the
    // status file.
    if (std::system(line.c_str()) == -1)
        throw std::runtime_error("cannot run /bin/sh");
#endif
    if (!fs::exists(statusFile))
        throw std::runtime_error("no exit status from the build machine's shell for:\n" + command
                                 + "\nstandard error so far:\n" + readAll(work.folder / "errors"));
    HostResult result;
    // std::stoi stops at the newline that echo wrote: 124 and a newline give 124.
    result.status = std::stoi(readAll(statusFile));
    result.output = readAll(work.folder / "output");
    result.errors = readAll(work.folder / "errors");
    return result;
}

} // namespace kalvet::test
