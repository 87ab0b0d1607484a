#!/usr/bin/env bash
# Builds the benchmarks, starts a private database server sized for large registers, fills two
# benchmark databases with demo rows and runs every benchmark program under bench/, printing
# their results.
#
#   scripts/bench.sh [arguments for every benchmark program, e.g. --benchmark_filter=Open]
#
# Read by this script:
#   KALVET_BUILD_DIR   build directory (default: <repository>/build, as scripts/test.sh uses),
#                      built as RelWithDebInfo: optimised, with symbols for profiling
#   KALVET_BENCH_DIR   server folder to keep and reuse: its databases are loaded only when they
#                      do not hold the expected number of rows yet, so reruns start at once.
#                      Default: a temporary folder, removed at the end.
#   KALVET_JOBS        parallel build jobs (default: 2)
#   KALVET_BENCH_CLUSTER  1: also start a three-node database cluster (scripts/cluster.sh) in
#                      KALVET_BENCH_DIR's cluster folder, load the 100k register into it and
#                      measure the save and the open there as well (a few minutes more)
#
# Given to every benchmark program:
#   KALVET_BENCH_CNF       connection settings of the server (kalvet.cnf syntax: [client] and
#                          [kalvet] groups); the account may read and write the databases below
#   KALVET_BENCH_DB_100K   database whose register holds 100,000 demo rows
#   KALVET_BENCH_DB_1M     database whose register holds 1,000,000 demo rows
#   KALVET_BENCH_CLUSTER_CNF  with KALVET_BENCH_CLUSTER=1: settings of the cluster's first node,
#                          whose KALVET_BENCH_DB_100K holds the same 100,000 rows
# A benchmark program leaves out the measurements whose database is not named.
#
# The server is stopped on every way out, unless it was already running in KALVET_BENCH_DIR
# before the script started.
# portable-sql: mariadb-only: it starts the project's own MariaDB servers and talks only to them.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh"
build=${KALVET_BUILD_DIR:-$root/build}
jobs=${KALVET_JOBS:-2}

echo "== building in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALVET_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$jobs" --target kalvet-demodata bench/all

if [ -n "${KALVET_BENCH_DIR:-}" ]; then
  server=$(mkdir -p "$KALVET_BENCH_DIR" && cd "$KALVET_BENCH_DIR" && pwd)
  keep_folder=yes
else
  server=$(mktemp -d /tmp/kalvet-bench-XXXXXX)
  keep_folder=no
fi

already_running=no
if [ -f "$server/server.env" ]; then
  # shellcheck disable=SC1091
  PID=$(. "$server/server.env" && echo "$PID")
  server_running "$PID" && already_running=yes
fi

cleanup() {
  if [ "$already_running" = no ]; then
    "$root/scripts/dbserver.sh" stop "$server" || true
    [ "${KALVET_BENCH_CLUSTER:-0}" = 1 ] && "$root/scripts/cluster.sh" stop "$server/cluster" || true
  fi
  if [ "$keep_folder" = no ]; then
    rm -rf "$server"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "== database server in $server" >&2
# --test lets the program's account work on the orvik_* databases created below.
KALVET_DB_BULK=1 "$root/scripts/dbserver.sh" start "$server" --test

# Makes the database (with the register's schema) on the server of a folder and loads N demo
# rows unless it holds them.
prepare_database() {
  local folder=$1 database=$2 rows=$3 held
  local admin=(mariadb --defaults-file="$folder/admin.cnf")
  "${admin[@]}" -e "CREATE DATABASE IF NOT EXISTS \`$database\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_520_ci"
  "${admin[@]}" "$database" <"$root/sql/schema.sql"
  held=$("${admin[@]}" -N -B "$database" -e "SELECT COUNT(*) FROM spisok")
  if [ "$held" = "$rows" ]; then
    echo "== $database already holds $rows rows" >&2
    return 0
  fi
  echo "== loading $rows rows into $database" >&2
  local started=$SECONDS
  KALVET_DEMODATA="$build/tools/demodata/kalvet-demodata" \
    "$root/scripts/load-demo-data.sh" "$folder" "$rows" "$database"
  "${admin[@]}" "$database" -e "ANALYZE TABLE spisok" >/dev/null
  echo "== loaded in $((SECONDS - started)) s" >&2
}

prepare_database "$server" orvik_bench_100k 100000
prepare_database "$server" orvik_bench_1m 1000000
if [ "${KALVET_BENCH_CLUSTER:-0}" = 1 ]; then
  echo "== database cluster in $server/cluster" >&2
  "$root/scripts/cluster.sh" start "$server/cluster" --test
  prepare_database "$server/cluster" orvik_bench_100k 100000
  export KALVET_BENCH_CLUSTER_CNF="$server/cluster/node1.cnf"
fi

export KALVET_BENCH_CNF="$server/kalvet.cnf"
export KALVET_BENCH_DB_100K=orvik_bench_100k
export KALVET_BENCH_DB_1M=orvik_bench_1m

mapfile -t programs < <(find "$build/bench" -path '*/CMakeFiles' -prune -o -type f -executable -print | sort)
if [ "${#programs[@]}" -eq 0 ]; then
  echo "no benchmark programs were built under $build/bench" >&2
  exit 1
fi

status=0
for program in "${programs[@]}"; do
  echo >&2
  echo "== ${program#"$build"/}" >&2
  "$program" "$@" || { echo "${program##*/} failed (exit $?)" >&2; status=1; }
done
exit "$status"
