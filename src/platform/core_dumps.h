#pragma once

namespace kalvet {

/// Keeps the program's memory out of crash dumps: it holds the database password and rows of
/// the register. On Linux the process is made non-dumpable and its core file size limit is set
/// to 0, so that a crash writes no core file whatever `ulimit -c` allowed (and no other process
/// of the user may read its memory). On Windows the program writes no dump of its own, and
/// Windows Error Reporting is asked to leave the heap out of any it makes. Called first thing at
/// start. Returns false when the system refused a step; the program goes on all the same.
bool disableCoreDumps();

} // namespace kalvet
