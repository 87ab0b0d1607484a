#!/usr/bin/env bash
# Who may reach the test command's database server (scripts/dbserver.sh, named by
# KALVET_TEST_CNF): its socket lies in a folder of the user who started it, its superuser logs in
# only through that socket as that user, root never over TCP, and the application's account
# orvik_user with its password over TCP as before, with the README's grants on the tables of orvik:
# it reads the history of changes and may not change it. Run as root, another user ("nobody") is
# shown to reach nothing.
set -uo pipefail

cnf=${KALVET_TEST_CNF:?"KALVET_TEST_CNF names no server: start one with scripts/dbserver.sh (scripts/test.sh does)"}
dir=$(dirname "$cnf")
# shellcheck disable=SC1091
. "$dir/server.env"
me=$(id -un)
password=$(sed -n 's/^password=//p' "$cnf")
failures=0

check() { # check DESCRIPTION EXPECTED(ok|refused) COMMAND...
  local what=$1 expected=$2
  shift 2
  local got=refused
  "$@" >/dev/null 2>&1 && got=ok
  if [ "$got" = "$expected" ]; then
    echo "ok: $what"
  else
    echo "FAILED: $what: expected $expected, got $got" >&2
    failures=$((failures + 1))
  fi
}

query() { mariadb --no-defaults --connect-timeout=10 -N -e "select 1" "$@"; }

folder=$(dirname "$SOCKET")
mode=$(stat -c '%a %U' "$folder")
if [ "$mode" = "700 $me" ] && [ ! -L "$folder" ]; then
  echo "ok: the socket's folder $folder is $mode"
else
  echo "FAILED: the socket's folder $folder is $mode, not 700 $me" >&2
  failures=$((failures + 1))
fi

check "the administrator's settings log in through the socket" ok \
  mariadb --defaults-file="$dir/admin.cnf" --connect-timeout=10 -N -e "select 1"
check "root without a password over TCP" refused query --protocol=TCP -h127.0.0.1 -P"$PORT" -uroot
[ "$me" = root ] || check "$me without a password over TCP" refused query --protocol=TCP -h127.0.0.1 -P"$PORT" -u"$me"
check "root with a guessed password over TCP" refused query --protocol=TCP -h127.0.0.1 -P"$PORT" -uroot -proot
check "orvik_user with its password over TCP" ok \
  query --protocol=TCP -h127.0.0.1 -P"$PORT" -uorvik_user -p"$password" orvik

as_app() { mariadb --no-defaults --connect-timeout=10 --protocol=TCP -h127.0.0.1 -P"$PORT" -uorvik_user \
  -p"$password" orvik -N -e "$1"; }
check "orvik_user reads the history" ok as_app "select count(*) from kalvet_history_values"
check "orvik_user deletes history" refused as_app "delete from kalvet_history"
check "orvik_user changes history values" refused as_app "update kalvet_history_values set old_value = NULL"
check "orvik_user drops a history trigger" refused as_app "drop trigger kalvet_history_update"
readme=$(dirname "$0")/../../README.md
readme_grants=$(sed -n "s/^ *GRANT \(.*\) ON orvik\.\([a-z_]*\) TO 'orvik_user'@'%';\$/\2: \1/p" "$readme" | sort)
# shellcheck disable=SC2016 # the backquotes are the server's quoting of names
server_grants=$(mariadb --defaults-file="$dir/admin.cnf" -N -e "SHOW GRANTS FOR 'orvik_user'@'127.0.0.1'" \
  | sed -n 's/^GRANT \(.*\) ON `orvik`\.`\([a-z_]*\)` TO .*/\2: \1/p' | sort)
if [ -n "$readme_grants" ] && [ "$readme_grants" = "$server_grants" ]; then
  echo "ok: orvik_user has the README's grants on orvik"
else
  printf 'FAILED: orvik_user'"'"'s grants on orvik differ from the README'"'"'s:\n%s\n---\n%s\n' \
    "$server_grants" "$readme_grants" >&2
  failures=$((failures + 1))
fi

if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  check "nobody as root through the socket" refused "${as_nobody[@]}" mariadb --no-defaults --connect-timeout=10 \
    --socket="$SOCKET" -uroot -N -e "select 1"
  check "nobody as root over TCP" refused "${as_nobody[@]}" mariadb --no-defaults --connect-timeout=10 \
    --protocol=TCP -h127.0.0.1 -P"$PORT" -uroot -N -e "select 1"
else
  echo "not root: the check as another user is left out"
fi

[ "$failures" -eq 0 ]
