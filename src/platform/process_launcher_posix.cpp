#include "platform/process_launcher.h"

#include "platform/file_descriptor.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kalvet {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void throwStartFailure(const std::string& name, int error)
{
    throw std::runtime_error("Failed to execute " + name + " : " + std::to_string(error));
}

fs::path ownExecutableFolder()
{
    if (QCoreApplication::instance())
        return fs::path(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : executable.parent_path();
}

/// The folders searched for a bare name, in order: own folder, working directory, PATH.
std::vector<fs::path> searchFolders()
{
    std::vector<fs::path> folders;
    if (const fs::path own = ownExecutableFolder(); !own.empty())
        folders.push_back(own);
    std::error_code error;
    if (const fs::path cwd = fs::current_path(error); !error)
        folders.push_back(cwd);
    std::string path = "/usr/bin:/bin";
    if (const char* env = std::getenv("PATH"))
        path = env;
    std::istringstream entries(path);
    for (std::string entry; std::getline(entries, entry, ':');) {
        if (!entry.empty()) // an empty entry means the working directory, searched already
            folders.emplace_back(entry);
    }
    return folders;
}

bool isRegularFile(const fs::path& path)
{
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

/// Resolves the command to the file to run, or throws the start failure.
std::string findExecutable(const std::string& name)
{
    if (name.empty())
        throwStartFailure(name, ENOENT);
    if (name.find('/') != std::string::npos) {
        if (!isRegularFile(name))
            throwStartFailure(name, ENOENT);
        return name; // execve itself refuses what is not executable
    }
    bool foundUnexecutable = false;
    for (const fs::path& folder : searchFolders()) {
        const fs::path candidate = folder / name;
        if (!isRegularFile(candidate))
            continue;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        foundUnexecutable = true;
    }
    throwStartFailure(name, foundUnexecutable ? EACCES : ENOENT);
}

/// What the forked processes tell the parent through the report pipe.
struct Report {
    enum Kind : std::int32_t { Started, Failed };
    std::int32_t kind;
    std::int32_t value; ///< the process id when started, the errno when failed
};

void sendReport(int fd, Report report)
{
    // One write of a few bytes to a pipe is atomic; nothing to do if the parent is gone.
    while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {}
}

/// Undoes what this program changed in the signal state, which exec would carry over.
void resetSignals()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        sigaction(signal, &defaults, nullptr); // fails harmlessly for SIGKILL, SIGSTOP
}

/// Makes every descriptor above standard error close at exec, the report pipe among them.
void closeInheritedFilesAtExec()
{
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    struct rlimit limit = {};
    constexpr rlim_t kCeiling = 1 << 20;
    rlim_t highest = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    if (highest > kCeiling)
        highest = kCeiling;
    for (rlim_t fd = 3; fd < highest; ++fd)
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// The two functions below run between fork and exec in a copy of a threaded program:
// they use async-signal-safe calls only and allocate nothing.

[[noreturn]] void execProgram(int reportFd, const char* path, char* const argv[])
{
    resetSignals();
    closeInheritedFilesAtExec();
    ::execve(path, argv, environ);
    sendReport(reportFd, {Report::Failed, errno});
    ::_exit(127);
}

/// The intermediate process: leaves this program's session, starts the program and ends at
/// once, so that the program is handed to the system's reaper and is nobody's zombie here.
[[noreturn]] void runIntermediate(int reportFd, const char* path, char* const argv[])
{
    ::setsid();
    const pid_t pid = ::fork();
    if (pid == 0)
        execProgram(reportFd, path, argv);
    sendReport(reportFd, pid > 0 ? Report{Report::Started, pid} : Report{Report::Failed, errno});
    ::_exit(0);
}

struct ProcessStatus {
    char state;
    unsigned long long startTime;
};

/// State and start time from /proc/<pid>/stat; nothing when there is no such process.
std::optional<ProcessStatus> readProcessStatus(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return std::nullopt;
    // The command name in parentheses may hold spaces and ')': the fields follow the last ')'.
    const auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(nameEnd + 1));
    ProcessStatus status{};
    fields >> status.state;
    std::string skipped;
    for (int field = 4; field < 22; ++field) // ppid .. itrealvalue
        fields >> skipped;
    fields >> status.startTime;
    if (!fields)
        return std::nullopt;
    return status;
}

} // namespace

struct DetachedProcess::Started {
    pid_t pid = 0;
    /// Start time of the process in clock ticks since boot, as /proc gives it.
    unsigned long long startTime = 0;
};

DetachedProcess::DetachedProcess() = default;
DetachedProcess::~DetachedProcess() = default;

void DetachedProcess::start(const std::string& commandName)
{
    const std::string path = findExecutable(commandName);
    std::string argv0 = commandName;
    char* const argv[] = {argv0.data(), nullptr};

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throwStartFailure(commandName, errno);
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);

    const pid_t intermediate = ::fork();
    if (intermediate < 0)
        throwStartFailure(commandName, errno);
    if (intermediate == 0)
        runIntermediate(writeEnd.get(), path.c_str(), argv);
    writeEnd.reset();

    // The pipe reaches its end once the intermediate has ended and the program has been
    // exec'd (the pipe closes on exec) or has given up.
    pid_t started = 0;
    int failure = 0;
    Report report{};
    for (;;) {
        const ssize_t got = ::read(readEnd.get(), &report, sizeof report);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != static_cast<ssize_t>(sizeof report))
            break;
        if (report.kind == Report::Started)
            started = report.value;
        else
            failure = report.value;
    }
    while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {}

    if (failure != 0)
        throwStartFailure(commandName, failure);
    if (started <= 0)
        throwStartFailure(commandName, EIO);
    const auto status = readProcessStatus(started);
    m_started.reset();
    if (status) // no status: it has already ended and been reaped
        m_started = std::make_unique<Started>(Started{started, status->startTime});
}

bool DetachedProcess::running() const
{
    if (!m_started)
        return false;
    const auto status = readProcessStatus(m_started->pid);
    return status && status->state != 'Z' && status->state != 'X' && status->startTime == m_started->startTime;
}

} // namespace kalvet
