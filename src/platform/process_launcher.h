#pragma once

#include <memory>
#include <string>

namespace kalvet {

/// Starts a program that runs on by itself: detached from this program (nothing waits for it,
/// it is not stopped when this program ends), with no arguments, this program's working
/// directory and environment, and none of this program's open files or handles beyond the
/// standard ones.
class DetachedProcess {
public:
    DetachedProcess();
    ~DetachedProcess();
    DetachedProcess(const DetachedProcess&) = delete;
    DetachedProcess& operator=(const DetachedProcess&) = delete;

    /// Looks up `commandName` (a bare file name) in the folder of the running executable,
    /// then in the working directory, then along PATH, and starts the first executable
    /// file found. A name holding a folder separator is taken as a path as it stands.
    /// Throws std::runtime_error "Failed to execute <name> : <code>" with the system's error
    /// number when it cannot: 2 when no such file is found (ENOENT, ERROR_FILE_NOT_FOUND).
    void start(const std::string& commandName);

    /// Whether the process started last is still running (not ended, and on systems that
    /// reuse process ids, not another process under the same id meanwhile).
    bool running() const;

private:
    /// The platform's hold on the process started last.
    struct Started;
    std::unique_ptr<Started> m_started;
};

} // namespace kalvet
