#pragma once

// Another process as a test sees it from outside, and what of the test it inherited: what the
// platform tells of a process differs, the questions the tests ask do not.

#include <cstdint>
#include <memory>
#include <string>

namespace kalvet::test {

/// A process id as the system gives it.
using ProcessId = std::int64_t;

/// Whether a process with this id runs: it exists and has not ended (one that has ended but
/// was not yet waited for counts as ended).
bool processRuns(ProcessId pid);

/// What shows that the running process `pid`, which this program started to run on by itself,
/// was not started the platform's way, in words; empty when it was. POSIX: it has a session of
/// its own and is no child of this program (the system took it over). Windows, where nothing
/// ties a child to the program that started it: this program started it itself, with nothing
/// (a shell) in between.
std::string detachedStartFault(ProcessId pid);

/// Something of this program that a program it starts could inherit, as a socket of a library
/// might be: the write end of a pipe, left inheritable. Made before the start.
class InheritanceProbe {
public:
    InheritanceProbe();
    ~InheritanceProbe();
    InheritanceProbe(const InheritanceProbe&) = delete;
    InheritanceProbe& operator=(const InheritanceProbe&) = delete;

    /// What the running process `pid` holds of this program beyond the standard input and
    /// outputs, in words; empty when nothing. Closes this program's write end first: had the
    /// process inherited it, the pipe would not break. On POSIX every descriptor of the process
    /// is looked at too: they must be 0, 1 and 2, no more. Call it once.
    std::string inheritedBy(ProcessId pid);

private:
    struct Pipe; ///< the platform's two ends
    std::unique_ptr<Pipe> m_pipe;
};

} // namespace kalvet::test
