#pragma once

#include <sys/types.h>

#include <string>

namespace kalvet {

/// Starts a program that runs on by itself: in a session of its own, not a child of this
/// program (nothing waits for it, nothing is left as a zombie, it is not stopped when this
/// program ends), with no arguments, this program's working directory and environment,
/// and no open file beyond standard input, output and error.
class DetachedProcess
{
public:
    /// Looks up `commandName` (a bare file name) in the folder of the running executable,
    /// then in the working directory, then along PATH, and starts the first executable
    /// file found. A name holding a '/' is taken as a path as it stands.
    /// Throws std::runtime_error "Failed to execute <name> : <errno>" when it cannot:
    /// 2 when no such file is found, 13 when the files found are not executable.
    void start(const std::string& commandName);

    /// Whether the process started last is still alive (not ended, not a zombie,
    /// and its process id not handed on to another process meanwhile).
    bool running() const;

private:
    pid_t m_pid = 0;
    /// Start time of the process in clock ticks since boot, as /proc gives it.
    unsigned long long m_startTime = 0;
};

} // namespace kalvet
