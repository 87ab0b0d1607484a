#pragma once

// Programs the window tests let the program start in place of the desktop's and the updater:
// shell scripts on POSIX, copies of small helper programs on Windows, which starts only
// programs.

#include "process_probe.h"
#include "test_database.h"

#include <QString>

#include <string>
#include <vector>

namespace kalvet::test {

/// A child program built beside the test, in its helpers folder (".exe" on Windows).
QString helperProgram(const QString& name);

/// A stand-in for the desktop's opener in `dir`: it appends its arguments to opened.txt there,
/// waits `sleepSeconds` and exits with `code`. Returns its path.
QString writeOpener(const TempDir& dir, int code, double sleepSeconds = 0);

/// The stand-in for the updater, Orvik_Update.exe in a test's folder: each run appends its
/// process id to updater-runs.txt in its working directory, then stays 30 seconds or ends at
/// once. Runs still going when the object goes are ended, however the test ends.
class UpdaterStandIn {
public:
    /// For the folder `dir` (UTF-8); the program is not there before place().
    explicit UpdaterStandIn(std::string dir);
    ~UpdaterStandIn();
    UpdaterStandIn(const UpdaterStandIn&) = delete;
    UpdaterStandIn& operator=(const UpdaterStandIn&) = delete;

    /// Puts the program into the folder: each run stays 30 seconds, or ends at once when
    /// `stays` is false.
    void place(bool stays = true) const;
    /// The process ids of its runs, one per run, in order.
    std::vector<ProcessId> runs() const;
    /// Whether the process with this id is a run of this stand-in: ids are soon used again.
    bool isRun(ProcessId pid) const;

private:
    /// Ends the process at once when it is a run of this stand-in, and waits (at most 10
    /// seconds) until it has gone: on Windows its program file cannot be removed before.
    void endIfRun(ProcessId pid) const;

    std::string m_dir;
};

} // namespace kalvet::test
