#!/usr/bin/env bash
# sql/schema.sql loaded by the command line client, as an administrator loads it, into the test
# command's database server (KALVET_TEST_CNF) in whatever sql_mode the server runs (scripts/test.sh
# runs this once more against servers in MySQL 8.0's and MySQL 5.5's modes): loaded twice, it
# makes every table, the view and the three triggers, keeps every row, and writes the history; the
# administrator's own session mode neither changes what it makes nor is changed by it; new tables
# take the collation of an existing register's names; a load that cannot make the triggers stops
# with an error, and the view tells any operator that they are missing.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cnf=${KALVET_TEST_CNF:?"KALVET_TEST_CNF names no server: start one with scripts/dbserver.sh (scripts/test.sh does)"}
server=$(dirname "$cnf")
schema=$root/sql/schema.sql
failures=0
prefix=orvik_t_schema_$$
work=$(mktemp -d /tmp/kalvet-schema-test-XXXXXX)
cd "$work" || exit 1

ok() { echo "ok: $1"; }
failed() {
  echo "FAILED: $1" >&2
  failures=$((failures + 1))
}
same() { # same DESCRIPTION EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then ok "$1"; else failed "$1: expected [$2], got [$3]"; fi
}

admin() { mariadb --defaults-file="$server/admin.cnf" -N -B "$@"; }
load() { admin "$1" <"$schema"; }
databases=()
new_database() { # new_database NAME: an empty database as an administrator makes it
  databases+=("$1")
  admin -e "DROP DATABASE IF EXISTS $1; CREATE DATABASE $1 CHARACTER SET utf8mb4 /*!50604 COLLATE utf8mb4_unicode_520_ci */"
}
cleanup() {
  "$root/scripts/accounts.sh" --admin "$server/admin.cnf" --database "${prefix}_a" remove "${prefix}op" >/dev/null 2>&1
  admin -e "DROP USER IF EXISTS '${prefix}_loader'@'localhost', '${prefix}_view'@'localhost'"
  for d in "${databases[@]}"; do admin -e "DROP DATABASE IF EXISTS $d"; done
  cd / && rm -rf "$work"
}
trap cleanup EXIT

echo "the server's sql_mode: [$(admin -e "SELECT @@GLOBAL.sql_mode")]"
# What the schema makes where the server has it: fractions of seconds and the newer Unicode
# collation (MySQL 5.6.4 and later, MariaDB), or not (MySQL 5.5).
if [ "$(admin -e "SELECT 1 /*!50604 + 1 */")" = 2 ]; then
  collation=utf8mb4_unicode_520_ci time_type="datetime(6)"
else
  collation=utf8mb4_unicode_ci time_type=datetime
fi

# Loaded twice into a new database.
db=${prefix}_a
new_database "$db"
load "$db"
same "the first load succeeds" 0 "$?"
admin "$db" -e "INSERT INTO spisok (FIO, PASPORT_KOGDA) VALUES ('Антонов', '2001-02-03'), ('Борисов', NULL);
  UPDATE spisok SET POL = 'м' WHERE FIO = 'Антонов'; INSERT INTO kalvet_lasupdate VALUES ('2026-06-25')"
before=$(admin "$db" -e "SELECT COUNT(*) FROM spisok; SELECT COUNT(*) FROM kalvet_history;
  SELECT COUNT(*) FROM kalvet_history_values; SELECT COUNT(*) FROM kalvet_lasupdate")
load "$db"
same "the second load succeeds" 0 "$?"
same "the second load keeps every row of the register and of the history" "$before" \
  "$(admin "$db" -e "SELECT COUNT(*) FROM spisok; SELECT COUNT(*) FROM kalvet_history;
  SELECT COUNT(*) FROM kalvet_history_values; SELECT COUNT(*) FROM kalvet_lasupdate")"
same "every table and the view" "kalvet_history BASE TABLE $collation
kalvet_history_values BASE TABLE $collation
kalvet_lasupdate BASE TABLE
kalvet_saves BASE TABLE
kalvet_triggers VIEW NULL
spisok BASE TABLE $collation" \
  "$(admin -e "SELECT TABLE_NAME, TABLE_TYPE, IF(TABLE_NAME IN ('kalvet_lasupdate', 'kalvet_saves'), '', TABLE_COLLATION)
  FROM information_schema.TABLES WHERE TABLE_SCHEMA = '$db' ORDER BY 1" | sed 's/\t/ /g; s/ $//')"
same "the three triggers, in the strict mode of the schema" "kalvet_history_delete STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION
kalvet_history_insert STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION
kalvet_history_update STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION" \
  "$(admin -e "SELECT TRIGGER_NAME, SQL_MODE FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '$db'
  ORDER BY 1" | sed 's/\t/ /g')"
same "the view counts them" 3 "$(admin "$db" -e "SELECT triggers FROM kalvet_triggers")"
same "the history's times keep the server's fractions of seconds" "$time_type" \
  "$(admin -e "SELECT COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '$db'
  AND TABLE_NAME = 'kalvet_history' AND COLUMN_NAME = 'changed_utc'")"
# Three entries written apart: at least one time is not on a whole second.
[ "$time_type" = datetime ] ||
  same "the triggers write those microseconds" 1 "$(admin "$db" -e "SELECT MAX(MICROSECOND(changed_utc) > 0) FROM kalvet_history")"
admin "$db" -e "DELETE FROM spisok WHERE FIO = 'Борисов'"
same "each insert, change and deletion has its entry" "added 2
changed 1
deleted 1" "$(admin "$db" -e "SELECT kind, COUNT(*) FROM kalvet_history GROUP BY kind ORDER BY kind" | sed 's/\t/ /')"
same "a change records the changed column only" "POL  м" \
  "$(admin "$db" -e "SELECT v.column_name, COALESCE(v.old_value, ''), v.new_value FROM kalvet_history h
  JOIN kalvet_history_values v ON v.entry_id = h.id WHERE h.kind = 'changed'" | sed 's/\t/ /g')"

# The administrator's own session mode: the schema reads the same under ANSI_QUOTES and
# NO_BACKSLASH_ESCAPES, and hands the session back in its own mode.
db=${prefix}_b
new_database "$db"
after=$({ echo "SET SESSION sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES,PIPES_AS_CONCAT';"; cat "$schema"
  echo "SELECT @@SESSION.sql_mode;"; } | admin "$db")
same "loaded in another session mode, which it gives back" "PIPES_AS_CONCAT,ANSI_QUOTES,NO_BACKSLASH_ESCAPES" "$after"
same "and makes the same triggers" 3 "$(admin "$db" -e "SELECT triggers FROM kalvet_triggers")"

# An existing register in another collation: the new tables take its names' collation, so that
# the history's names compare with the register's.
for collation in utf8mb4_general_ci utf8_general_ci; do
  db=${prefix}_c$((${#databases[@]}))
  new_database "$db"
  admin "$db" -e "CREATE TABLE spisok LIKE ${prefix}_a.spisok;
    ALTER TABLE spisok CONVERT TO CHARACTER SET ${collation%%_*} COLLATE $collation"
  register=$(admin -e "SELECT COLLATION_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '$db'
    AND TABLE_NAME = 'spisok' AND COLUMN_NAME = 'FIO'")
  load "$db" && load "$db"
  same "the history of a register in $collation is in its collation" "$register $register" \
    "$(admin -e "SELECT COLLATION_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '$db'
    AND TABLE_NAME = 'kalvet_history' AND COLUMN_NAME = 'fio'
    UNION ALL SELECT TABLE_COLLATION FROM information_schema.TABLES WHERE TABLE_SCHEMA = '$db'
    AND TABLE_NAME = 'kalvet_history_values'" | tr '\n' ' ' | sed 's/ $//')"
  admin "$db" -e "INSERT INTO spisok (FIO) VALUES ('Ёлкин')"
  same "its names compare with the history's" 1 \
    "$(admin "$db" -e "SELECT COUNT(*) FROM kalvet_history h JOIN spisok s ON s.FIO = h.fio")"
done

# The view tells an operator's account how many triggers there are: all three, and two when one
# is missing. (MySQL shows a trigger only to accounts with the TRIGGER right on its table; an
# account with no right but reading the view sees none itself, and the view's count all the same.)
db=${prefix}_a
"$root/scripts/accounts.sh" --admin "$server/admin.cnf" --database "$db" create "${prefix}op" --settings "$cnf" \
  --out op.cnf >/dev/null
as_operator() { mariadb --defaults-file=op.cnf -N -B "$db" -e "$1"; }
same "the view tells an operator all three are there" 3 "$(as_operator "SELECT triggers FROM kalvet_triggers")"
admin "$db" -e "DROP TRIGGER kalvet_history_update"
same "and that one is missing" 2 "$(as_operator "SELECT triggers FROM kalvet_triggers")"
password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
admin <<<"CREATE USER '${prefix}_view'@'localhost' IDENTIFIED BY '$password';
  GRANT SELECT ON \`$db\`.kalvet_triggers TO '${prefix}_view'@'localhost';"
(umask 077 && printf '[client]\nsocket=%s\nuser=%s\npassword=%s\n' \
  "$(sed -n 's/^socket=//p' "$server/admin.cnf")" "${prefix}_view" "$password" >view.cnf)
same "an account that may only read the view sees no trigger itself" 0 \
  "$(mariadb --defaults-file=view.cnf -N -B "$db" -e "SELECT COUNT(*) FROM information_schema.TRIGGERS")"
same "and the view's count all the same" 2 \
  "$(mariadb --defaults-file=view.cnf -N -B "$db" -e "SELECT triggers FROM kalvet_triggers")"
load "$db"
same "loaded again, the schema puts the trigger back" 3 "$(as_operator "SELECT triggers FROM kalvet_triggers")"

# A load that cannot make the triggers (its account lacks the right) stops with an error, and the
# history's tables it made say through the view that their triggers are missing.
db=${prefix}_d
new_database "$db"
password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
admin <<<"CREATE USER '${prefix}_loader'@'localhost' IDENTIFIED BY '$password';
  GRANT ALL PRIVILEGES ON \`$db\`.* TO '${prefix}_loader'@'localhost';
  REVOKE TRIGGER ON \`$db\`.* FROM '${prefix}_loader'@'localhost';"
(umask 077 && printf '[client]\nsocket=%s\nuser=%s\npassword=%s\n' \
  "$(sed -n 's/^socket=//p' "$server/admin.cnf")" "${prefix}_loader" "$password" >loader.cnf)
message=$(mariadb --defaults-file=loader.cnf "$db" <"$schema" 2>&1 >/dev/null)
same "a load without the right to make triggers fails" 1 "$?"
grep -q "TRIGGER command denied" <<<"$message" && ok "it names the refused right" ||
  failed "it names the refused right: $message"
same "the history's tables are there" 2 "$(admin -e "SELECT COUNT(*) FROM information_schema.TABLES
  WHERE TABLE_SCHEMA = '$db' AND TABLE_NAME IN ('kalvet_history', 'kalvet_history_values')")"
same "the view says no trigger is there" 0 "$(admin "$db" -e "SELECT triggers FROM kalvet_triggers")"

[ "$failures" -eq 0 ]
