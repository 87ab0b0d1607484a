#!/usr/bin/env bash
# Opening the 100,000-row register and exporting it: the Windows build under Wine against the
# Linux build, in one run against one database server (both over TCP on 127.0.0.1), the two
# builds in alternation. Informative only: Wine is not Windows.
#   scripts/windows/bench.sh [ROUNDS]      rounds of each build (default 3), 5 timings each
# Builds what is missing (the Linux build in build/, the Windows build in build-windows/, the
# Windows libraries on first use) and uses a throwaway server with 100,000 demo rows.
# portable-sql: mariadb-only: it starts the project's own MariaDB servers and talks only to them.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
rounds=${1:-3}
linux_build=${KALVET_BUILD_DIR:-$root/build}
windows=${KALVET_WINDOWS_BUILD_DIR:-$root/build-windows}
# shellcheck source=scripts/windows/common.sh
source "$root/scripts/windows/common.sh"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVET_BUILD_BENCH=ON >/dev/null
cmake --build "$linux_build" -j"$(nproc)" --target bench_open_export kalvet-demodata
prefix=$("$root/scripts/windows/build-deps.sh")
windows_build "$windows" "$prefix"

server=$(mktemp -d /tmp/kalvet-bench-XXXXXX)
cleanup() {
  wineserver -k 2>/dev/null || true
  "$root/scripts/dbserver.sh" stop "$server" || true
  rm -rf "$server"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

KALVET_DB_BULK=1 "$root/scripts/dbserver.sh" start "$server" --test
database=orvik_bench_100k
mariadb --defaults-file="$server/admin.cnf" -e \
  "CREATE DATABASE $database CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_520_ci"
mariadb --defaults-file="$server/admin.cnf" "$database" <"$root/sql/schema.sql"
KALVET_DEMODATA="$linux_build/tools/demodata/kalvet-demodata" \
  "$root/scripts/load-demo-data.sh" "$server" 100000 "$database"
# Both builds reach the server the same way: over TCP.
export KALVET_BENCH_CNF="$server/kalvet-tcp.cnf" KALVET_BENCH_DB_100K=$database

windows_wine_prefix "$windows/wine"
export WINEPATH
WINEPATH=$(windows_dll_path "$prefix")
windows_warm_up_wine

results=$server/results.txt
output=$server/output.txt
for round in $(seq 1 "$rounds"); do
  echo "== round $round: Linux" >&2
  "$linux_build/bench/platforms/bench_open_export" >"$output"
  cat "$output" >&2
  sed -n 's/^RESULT /linux /p' "$output" >>"$results"
  echo "== round $round: Windows under Wine" >&2
  wine "$windows/bench/platforms/bench_open_export.exe" | tr -d '\r' >"$output"
  cat "$output" >&2
  sed -n 's/^RESULT /windows /p' "$output" >>"$results"
done

# The median over the rounds of each build's medians, and the ratio Windows/Linux.
python3 - "$results" <<'PY'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    build, *fields = line.split()
    values = dict(field.split("=") for field in fields)
    for step in ("open", "export"):
        times.setdefault((build, step), []).append(float(values[step + "_ms"]))
for step in ("open", "export"):
    linux = statistics.median(times[("linux", step)])
    windows = statistics.median(times[("windows", step)])
    print(f"{step} 100,000 rows: Linux {linux:.0f} ms, Windows under Wine {windows:.0f} ms, "
          f"ratio {windows / linux:.2f}")
PY
