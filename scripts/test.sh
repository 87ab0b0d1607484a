#!/usr/bin/env bash
# Installs what is missing, builds, starts a throwaway database server and a throwaway three-node
# database cluster, runs every test with ctest, runs the data layer's tests once more against a
# small server in MySQL 8.0's and then in MySQL 5.5's sql_mode, tests the Debian package
# (scripts/test-package.sh: it installs the package and removes it again) and stops the servers.
# Exits non-zero when anything fails.
#   scripts/test.sh [extra ctest arguments]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KALVET_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"

server=$(mktemp -d /tmp/kalvet-testdb-XXXXXX)
plain=$(mktemp -d /tmp/kalvet-testplain-XXXXXX)
modes=$(mktemp -d /tmp/kalvet-testmodes-XXXXXX)
cluster=$(mktemp -d /tmp/kalvet-testcluster-XXXXXX)
cluster_log=$(mktemp /tmp/kalvet-testcluster-XXXXXX.log)
cleanup() {
  [ -z "${cluster_start:-}" ] || wait "$cluster_start" 2>/dev/null || true
  "$root/scripts/cluster.sh" stop "$cluster" || true
  "$root/scripts/dbserver.sh" stop "$server" || true
  "$root/scripts/dbserver.sh" stop "$plain" || true
  "$root/scripts/dbserver.sh" stop "$modes" || true
  rm -rf "$server" "$plain" "$modes" "$cluster" "$cluster_log"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
# The three-node cluster takes a minute or two to start: it starts while the program builds.
"$root/scripts/cluster.sh" start "$cluster" --test >"$cluster_log" 2>&1 &
cluster_start=$!

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
# The test server speaks TLS too (a test authority's certificate made now); a second, small one
# does not, for the tests that TLS required of a server without it is refused. A third one runs in
# MySQL's sql_modes: MySQL 8.0's default first, then MySQL 5.5's (none).
mysql80_sql_mode=ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION
"$root/scripts/dbserver.sh" start "$server" --test
"$root/scripts/dbserver.sh" start "$plain"
"$root/scripts/dbserver.sh" start "$modes" --test --sql-mode "$mysql80_sql_mode"
if ! wait "$cluster_start"; then
  cat "$cluster_log" >&2
  echo "the database cluster for the cluster tests did not start" >&2
  exit 1
fi
cluster_start=

export KALVET_TEST_CNF="$server/kalvet.cnf"
export KALVET_TEST_PLAIN_CNF="$plain/kalvet.cnf"
export KALVET_TEST_CLUSTER="$cluster"
# LibreOffice was installed above: the tests that convert with it must not skip.
export KALVET_REQUIRE_LIBREOFFICE=1
# The copies of the data layer's tests for MySQL's modes run only against that server, below.
(cd "$build" && ctest --output-on-failure -j"$(nproc)" -LE sql_modes_copy "$@")

# The tests labelled sql_modes and sql_modes_copy (the data layer's selection, saving, save marks
# and history, and the schema loaded twice) against the server in each of MySQL's modes.
for mode in "MySQL 8.0=$mysql80_sql_mode" "MySQL 5.5="; do
  mariadb --defaults-file="$modes/admin.cnf" <<<"SET GLOBAL sql_mode = '${mode#*=}'"
  echo "The data layer's tests on a server in ${mode%%=*}'s sql_mode ('${mode#*=}'):"
  (cd "$build" && KALVET_TEST_CNF="$modes/kalvet.cnf" ctest --output-on-failure -j"$(nproc)" -L sql_modes "$@")
done

# The Debian package: built, installed with apt-get, started against the same server, removed.
"$root/scripts/test-package.sh" "$build" "$server"
