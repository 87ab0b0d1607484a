#!/usr/bin/env bash
# Builds the program and its tests for Windows and runs the whole test suite under Wine,
# against a throwaway MariaDB server on this machine reached over TCP; then builds the package
# and runs its smoke test (scripts/windows/smoke-test.sh).
#   scripts/windows/test.sh [extra ctest arguments]
# KALVET_WINDOWS_BUILD_DIR chooses the build folder (default build-windows).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${KALVET_WINDOWS_BUILD_DIR:-$root/build-windows}
# shellcheck source=scripts/windows/common.sh
source "$root/scripts/windows/common.sh"

"$root/scripts/install-deps.sh"
prefix=$("$root/scripts/windows/build-deps.sh")
windows_build "$build" "$prefix"

server=$(mktemp -d /tmp/kalvet-testdb-XXXXXX)
plain=$(mktemp -d /tmp/kalvet-testplain-XXXXXX)
package=$(mktemp -d /tmp/kalvet-package-XXXXXX)
cleanup() {
  wineserver -k 2>/dev/null || true
  "$root/scripts/dbserver.sh" stop "$server" || true
  "$root/scripts/dbserver.sh" stop "$plain" || true
  [ -n "${windows_xvfb_pid:-}" ] && kill "$windows_xvfb_pid" 2>/dev/null || true
  rm -rf "$server" "$plain" "$package"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
windows_start_xvfb
windows_wine_prefix "$build/wine"
export WINEPATH
WINEPATH=$(windows_dll_path "$prefix")
# The test server speaks TLS too; a second, small one does not (see scripts/test.sh).
"$root/scripts/dbserver.sh" start "$server" --test
"$root/scripts/dbserver.sh" start "$plain"
# Windows programs reach the servers over TCP.
export KALVET_TEST_CNF="$server/kalvet-tcp.cnf"
export KALVET_TEST_PLAIN_CNF="$plain/kalvet-tcp.cnf"
# install-deps.sh installed LibreOffice: the tests that convert with it must not skip.
export KALVET_REQUIRE_LIBREOFFICE=1

# Temporary files on Wine's drive Z: (the machine's own /tmp), where the commands the tests run
# on the machine (python3 with openpyxl, LibreOffice, scripts/dbserver.sh) find them.
for variable in TEMP TMP; do
  wine reg add 'HKCU\Environment' /v "$variable" /d 'Z:\tmp' /f >/dev/null 2>&1
done
wineserver -k 2>/dev/null || true

# Started by the first test instead, Wine's services would keep ctest waiting for its output.
windows_warm_up_wine
(cd "$build" && ctest --output-on-failure -j"$(nproc)" "$@")
wineserver -k 2>/dev/null || true

# The package: built, installed silently under Wine and run for real (open, export, close).
KALVET_WINDOWS_BUILD_DIR=$build "$root/scripts/windows/package.sh" "$package"
"$root/scripts/windows/smoke-test.sh" "$package"
