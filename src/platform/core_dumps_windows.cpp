#include "platform/core_dumps.h"

#include <windows.h>

// From werapi.h of the Windows SDK (kernel32); mingw-w64's werapi.h does not compile on its own.
extern "C" HRESULT WINAPI WerSetFlags(DWORD dwFlags);
constexpr DWORD kWerFaultReportingFlagNoHeap = 1; // WER_FAULT_REPORTING_FLAG_NOHEAP

namespace kalvet {

bool disableCoreDumps()
{
    // The program writes no dump itself; a report Windows makes of a crash leaves the heap out.
    return SUCCEEDED(WerSetFlags(kWerFaultReportingFlagNoHeap));
}

} // namespace kalvet
