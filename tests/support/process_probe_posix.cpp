#include "process_probe.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kalvet::test {

namespace {

namespace fs = std::filesystem;

/// The fields of /proc/<pid>/stat after the command name (the first is the state, field 3 of
/// proc(5)); empty when there is no such process.
std::vector<std::string> statFields(ProcessId pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return {};
    // The command name in parentheses may hold blanks and ')': the fields follow the last ')'.
    const auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return {};
    std::istringstream stream(line.substr(nameEnd + 1));
    std::vector<std::string> fields;
    for (std::string field; stream >> field;)
        fields.push_back(field);
    return fields;
}

/// Field `number` of /proc/<pid>/stat as proc(5) counts them (4 the parent, 6 the session).
std::optional<long> statNumber(const std::vector<std::string>& fields, std::size_t number)
{
    if (fields.size() < number - 2)
        return std::nullopt;
    return std::stol(fields[number - 3]);
}

} // namespace

bool processRuns(ProcessId pid)
{
    const std::vector<std::string> fields = statFields(pid);
    return !fields.empty() && fields[0] != "Z" && fields[0] != "X";
}

std::string detachedStartFault(ProcessId pid)
{
    const std::vector<std::string> fields = statFields(pid);
    const std::optional<long> parent = statNumber(fields, 4);
    const std::optional<long> session = statNumber(fields, 6);
    if (!parent || !session)
        return "there is no process " + std::to_string(pid);
    std::string fault;
    if (*parent == ::getpid())
        fault += "it is a child of this program; ";
    if (*session == ::getsid(0))
        fault += "it is in this program's session; ";
    return fault;
}

struct InheritanceProbe::Pipe {
    int readEnd = -1;
    int writeEnd = -1;
};

InheritanceProbe::InheritanceProbe() : m_pipe(std::make_unique<Pipe>())
{
    int ends[2];
    // The read end closes at exec; the write end is left for a child to inherit.
    if (::pipe(ends) != 0 || ::fcntl(ends[0], F_SETFD, FD_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    m_pipe->readEnd = ends[0];
    m_pipe->writeEnd = ends[1];
}

InheritanceProbe::~InheritanceProbe()
{
    for (const int fd : {m_pipe->readEnd, m_pipe->writeEnd})
        if (fd >= 0)
            ::close(fd);
}

std::string InheritanceProbe::inheritedBy(ProcessId pid)
{
    std::string fault;
    if (m_pipe->writeEnd >= 0) {
        ::close(m_pipe->writeEnd);
        m_pipe->writeEnd = -1;
    }
    // With no write end left anywhere the read end reports a hang-up.
    pollfd readEnd{m_pipe->readEnd, POLLIN, 0};
    if (::poll(&readEnd, 1, 0) != 1 || (readEnd.revents & POLLHUP) == 0)
        fault += "it holds this program's pipe; ";

    std::vector<int> descriptors;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        descriptors.push_back(std::stoi(entry.path().filename().string()));
    if (error)
        return fault + "its descriptors cannot be listed (" + error.message() + ")";
    std::sort(descriptors.begin(), descriptors.end());
    if (descriptors != std::vector<int>{0, 1, 2}) {
        fault += "its descriptors are";
        for (const int fd : descriptors)
            fault += " " + std::to_string(fd);
        fault += ", not 0 1 2; ";
    }
    return fault;
}

} // namespace kalvet::test
