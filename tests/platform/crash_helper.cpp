// A program that crashes on purpose, for the core dump test: with --harden it first takes the
// start-up step of the program that keeps its memory out of dumps; with --report it prints what
// that step left (dumpable flag, core size limits) and exits instead of crashing.
#include "platform/core_dumps.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/prctl.h>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    bool harden = false, report = false;
    for (int i = 1; i < argc; ++i) {
        harden = harden || std::strcmp(argv[i], "--harden") == 0;
        report = report || std::strcmp(argv[i], "--report") == 0;
    }
    if (harden)
        kalvet::disableCoreDumps();
    if (report) {
        struct rlimit core = {};
        getrlimit(RLIMIT_CORE, &core);
        std::printf("dumpable=%d core=%llu/%llu\n", prctl(PR_GET_DUMPABLE, 0, 0, 0, 0),
                    static_cast<unsigned long long>(core.rlim_cur), static_cast<unsigned long long>(core.rlim_max));
        return 0;
    }
    std::raise(SIGSEGV);
    return 1;
}
