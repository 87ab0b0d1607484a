#include "platform/core_dumps.h"

#include <sys/resource.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace kalvet {

bool disableCoreDumps()
{
    bool ok = true;
#ifdef __linux__
    // Not dumpable: no core file, whatever the limit, and no ptrace or /proc/PID/mem by others.
    ok = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
#endif
    // Both limits, so that the process cannot raise the soft one again.
    const struct rlimit none = {0, 0};
    return ::setrlimit(RLIMIT_CORE, &none) == 0 && ok;
}

} // namespace kalvet
