#include "launcher_probe.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace kalvet::test {

namespace fs = std::filesystem;

void placeProbe(const fs::path& file)
{
    // A record is written beside its place and renamed into it. The probe stays in a fresh
    // shell that does not hold this script open, so that its descriptors are only those it was
    // given.
    std::ofstream(file) << R"(#!/bin/sh
records=$KALVET_PROBE_RECORDS
[ -n "$records" ] || exit 2
note() {
    cat > "$records/$1.part" && mv "$records/$1.part" "$records/$1"
}
{ echo "$#"; for argument; do echo "$argument"; done; } | note arguments
pwd -P | tr -d '\n' | note cwd
printf '%s' "$KALVET_PROBE_VALUE" | note environment
printf '%s' "$0" | note place
if [ "$KALVET_PROBE_LINGER" = 1 ]; then
    exec /bin/sh -c '
        records=$KALVET_PROBE_RECORDS
        echo $$ > "$records/pid.part" && mv "$records/pid.part" "$records/pid"
        while [ ! -e "$records/release" ]; do sleep 0.02; done
        printf done > "$records/done.part" && mv "$records/done.part" "$records/done"'
fi
)";
    fs::permissions(file, fs::perms::owner_all);
}

std::optional<std::string> environmentVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void setEnvironmentVariable(const char* name, const std::optional<std::string>& value)
{
    if ((value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name)) != 0)
        throw std::system_error(errno, std::generic_category(), name);
}

std::vector<std::pair<std::string, fs::path>> systemLookupFolders()
{
    return {};
}

} // namespace kalvet::test
