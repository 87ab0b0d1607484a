#!/usr/bin/env bash
# Builds the Debian package in a build folder, installs it with apt-get, checks the installed
# files, starts the installed program offscreen against the test server and removes the package
# again. Exits non-zero when anything fails.
#   scripts/test-package.sh BUILD_DIR SERVER_DIR
# SERVER_DIR is a server started by scripts/dbserver.sh (its kalvet.cnf and admin.cnf are used).
# Uses sudo for apt-get and dpkg when not run as root.
# portable-sql: mariadb-only: it talks to the test command's own MariaDB server.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "$1" && pwd)
server=$(cd "$2" && pwd)
# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh"

fail() { echo "package test: $*" >&2; exit 1; }

echo "== package test: building the package"
rm -f "$build"/kalvet_*_amd64.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/kalvet_*_amd64.deb)
[ -f "${debs[0]}" ] || fail "cpack made no kalvet_*_amd64.deb in $build"
deb=${debs[0]}
dpkg-deb -f "$deb" Depends | grep -q "libmariadb3" || fail "the package does not declare libmariadb3"

work=$(mktemp -d /tmp/kalvet-package-XXXXXX)
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  mariadb --defaults-file="$server/admin.cnf" -e "DROP DATABASE IF EXISTS orvik_pkgtest" || true
  as_root dpkg --purge kalvet >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== package test: installing ${deb##*/}"
# apt-get installs a package file given by a path, and fetches what it depends on.
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log" >&2; fail "apt-get install failed"; }
[ "$(dpkg-query -W -f='${Status}' kalvet)" = "install ok installed" ] || fail "kalvet is not installed"

echo "== package test: checking the installed files"
for file in /usr/bin/kalvet /usr/bin/Instruction.docx /usr/share/applications/kalvet.desktop \
            /usr/share/icons/hicolor/64x64/apps/kalvet.png; do
  [ -f "$file" ] || fail "$file is missing"
  dpkg -S "$file" >/dev/null 2>&1 || fail "$file does not belong to the package"
done
[ -x /usr/bin/kalvet ] || fail "/usr/bin/kalvet is not executable"
cmp -s /usr/bin/Instruction.docx "$root/samples/Instruction.docx" || fail "the installed manual differs"
grep -qx "Exec=kalvet" /usr/share/applications/kalvet.desktop || fail "the desktop entry does not start kalvet"
grep -qx "Icon=kalvet" /usr/share/applications/kalvet.desktop || fail "the desktop entry names no icon kalvet"
unresolved=$(ldd /usr/bin/kalvet | grep "not found" || true)
[ -z "$unresolved" ] || fail "libraries missing: $unresolved"

echo "== package test: starting the installed program against the test server"
admin() { mariadb --defaults-file="$server/admin.cnf" "$@"; }
admin -e "DROP DATABASE IF EXISTS orvik_pkgtest; CREATE DATABASE orvik_pkgtest CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_520_ci"
admin orvik_pkgtest <"$root/sql/schema.sql"
admin orvik_pkgtest -e "INSERT INTO kalvet_lasupdate (DATA) VALUES ('2026-06-25')"
sed -e 's/^database=.*/database=orvik_pkgtest/' "$server/kalvet.cnf" >"$work/kalvet.cnf"
chmod 600 "$work/kalvet.cnf"
cp "$root/samples/tablica.txt" "$root/samples/SPISO.xlsx" "$work/"
user=$(sed -n 's/^user=//p' "$work/kalvet.cnf" | head -1)

(cd "$work" && exec env QT_QPA_PLATFORM=offscreen LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 /usr/bin/kalvet \
  >"$work/kalvet.log" 2>&1) &
program_pid=$!
# At start the program checks its version in the database: its connection shows in the server's
# process list, on the package test's database, under the account of kalvet.cnf.
connected=no
for _ in $(seq 1 100); do
  kill -0 "$program_pid" 2>/dev/null || { cat "$work/kalvet.log" >&2; fail "the installed program ended at start"; }
  count=$(admin -N -B -e "SELECT COUNT(*) FROM information_schema.PROCESSLIST
                          WHERE DB = 'orvik_pkgtest' AND USER = '$user'")
  if [ "$count" -ge 1 ]; then
    connected=yes
    break
  fi
  sleep 0.2
done
[ "$connected" = yes ] || { cat "$work/kalvet.log" >&2; fail "the installed program did not connect within 20 s"; }
sleep 1
kill -0 "$program_pid" 2>/dev/null || { cat "$work/kalvet.log" >&2; fail "the installed program ended"; }
kill "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=""

echo "== package test: removing the package"
as_root dpkg --purge kalvet >/dev/null
[ ! -e /usr/bin/kalvet ] || fail "/usr/bin/kalvet is still there after removal"
echo "== package test: passed"
