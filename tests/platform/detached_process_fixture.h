#pragma once

#include "process_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kalvet::test {

/// Waits for a condition that a started process brings about; false if it never comes.
bool eventually(const std::function<bool()>& condition);

/// Each test gets a working directory, a folder first on PATH, a records folder for the probe
/// (see launcher_probe.h) and a program name of its own; the folder of the test executable is
/// the program's own folder.
class DetachedProcessTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// The folders a bare program name is looked for in, in the launcher's order, each with the
    /// name of its lookup test case: "own", "cwd", the system's own, "path".
    std::vector<std::pair<std::string, std::filesystem::path>> lookupFolders() const;

    /// Makes the probe the test's program in `folder`; returns its path.
    std::filesystem::path placeProbeIn(const std::filesystem::path& folder) const;
    /// Probes started from now on stay until released.
    void lingerWhenStarted() const;
    /// Waits until a lingering probe has written its process id; 0 when it never does.
    ProcessId waitForLingeringPid() const;
    /// Lets a lingering probe end.
    void release() const;

    /// Whether the probe has written the record, and its text (empty when it has not).
    bool recorded(const std::string& name) const;
    std::string record(const std::string& name) const;
    /// A record that holds a path.
    std::filesystem::path recordedPath(const std::string& name) const;

    std::filesystem::path m_previousCwd;
    std::optional<std::string> m_previousPath;
    std::filesystem::path m_cwd;
    std::filesystem::path m_pathFolder;
    std::filesystem::path m_records;
    std::filesystem::path m_ownFolder;
    std::string m_name;
};

} // namespace kalvet::test
