#include "platform/core_dumps.h"

#include <windows.h>
#include <werapi.h>

// Documented in werapi.h of the Windows SDK; mingw-w64's header leaves it out.
#ifndef WER_FAULT_REPORTING_FLAG_NOHEAP
#define WER_FAULT_REPORTING_FLAG_NOHEAP 1
#endif

namespace kalvet {

bool disableCoreDumps()
{
    // The program writes no dump itself; a report Windows makes of a crash leaves the heap out.
    return SUCCEEDED(WerSetFlags(WER_FAULT_REPORTING_FLAG_NOHEAP));
}

} // namespace kalvet
