#include "memory_probe.h"

#include "fresh_process.h"

#include <cstdio>
#include <exception>
#include <map>
#include <sstream>
#include <stdexcept>

namespace kalvet::bench {

namespace {

std::map<std::string, MemoryProbe>& probes()
{
    static std::map<std::string, MemoryProbe> registered;
    return registered;
}

} // namespace

void addMemoryProbe(const std::string& name, MemoryProbe probe)
{
    probes()[name] = std::move(probe);
}

OpenMemory measureInFreshProcess(const std::string& name)
{
    std::istringstream output(runThisProgramAgain({kMemoryProbeSwitch, name}));
    OpenMemory memory;
    if (!(output >> memory.bytes >> memory.rows >> memory.valueBytes))
        throw std::runtime_error("the memory probe " + name + " printed no figures");
    return memory;
}

int runMemoryProbe(const std::string& name)
{
    const auto found = probes().find(name);
    if (found == probes().end()) {
        std::fprintf(stderr, "no memory probe named %s\n", name.c_str());
        return 1;
    }
    try {
        const OpenMemory memory = found->second();
        std::printf("%zu %zu %zu\n", memory.bytes, memory.rows, memory.valueBytes);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "memory probe %s: %s\n", name.c_str(), error.what());
        return 1;
    }
}

} // namespace kalvet::bench
