#!/usr/bin/env bash
# Installs what is missing, builds, starts a throwaway database server, runs every test with
# ctest, tests the Debian package (scripts/test-package.sh: it installs the package and removes
# it again) and stops the server. Exits non-zero when anything fails.
#   scripts/test.sh [extra ctest arguments]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KALVET_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

server=$(mktemp -d /tmp/kalvet-testdb-XXXXXX)
cleanup() {
  "$root/scripts/dbserver.sh" stop "$server" || true
  rm -rf "$server"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
"$root/scripts/dbserver.sh" start "$server" --test

export KALVET_TEST_CNF="$server/kalvet.cnf"
# LibreOffice was installed above: the tests that convert with it must not skip.
export KALVET_REQUIRE_LIBREOFFICE=1
(cd "$build" && ctest --output-on-failure -j"$(nproc)" "$@")

# The Debian package: built, installed with apt-get, started against the same server, removed.
"$root/scripts/test-package.sh" "$build" "$server"
