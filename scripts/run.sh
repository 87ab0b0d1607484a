#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it.
#
# With a kalvet.cnf in the current folder, the program runs here, against the server that file
# names. Otherwise it runs in a demo folder (./demo of the repository, or KALVET_DEMO_DIR) against
# a private demo database with a few hundred fictional rows, started now and stopped on exit.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KALVET_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kalvet kalvet-demodata

if [ -f kalvet.cnf ]; then
  exec "$build/src/app/kalvet"
fi

demo=${KALVET_DEMO_DIR:-$root/demo}
mkdir -p "$demo"
cleanup() { "$root/scripts/dbserver.sh" stop "$demo/db" || true; }
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
"$root/scripts/dbserver.sh" start "$demo/db"

rows=$(mariadb --defaults-file="$demo/db/admin.cnf" -N orvik -e "select count(*) from spisok")
if [ "$rows" = 0 ]; then
  KALVET_DEMODATA="$build/tools/demodata/kalvet-demodata" "$root/scripts/load-demo-data.sh" "$demo/db" 300
fi

cp "$demo/db/kalvet.cnf" "$demo/kalvet.cnf"
for sample in tablica.txt SPISO.xlsx; do
  [ -f "$demo/$sample" ] || cp "$root/samples/$sample" "$demo/$sample"
done

cd "$demo"
# The demo reads dates the Russian way (dd.MM.yyyy), as the institution's desktops do.
LC_TIME=${KALVET_DEMO_LC_TIME:-ru_RU.UTF-8} "$build/src/app/kalvet"
