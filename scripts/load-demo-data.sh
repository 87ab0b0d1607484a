#!/usr/bin/env bash
# Fills the register of the private server in DIR with N fictional rows (replacing what it held,
# and emptying its history of changes: fictional rows have none) and sets the release date of the
# newest version. The schema must be loaded.
#   load-demo-data.sh DIR N [DATABASE]
# portable-sql: mariadb-only: it fills the project's own MariaDB servers (demo, benchmarks).
set -euo pipefail
dir=$1
count=$2
database=${3:-orvik}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
generator=${KALVET_DEMODATA:-$here/../build/tools/demodata/kalvet-demodata}

columns=$("$generator" --columns)
admin() { mariadb --defaults-file="$dir/admin.cnf" --local-infile=1 "$database" "$@"; }

# The secondary indexes are built once after the load: much faster than row by row. Large loads
# run as two streams side by side (rows of two seeds).
# The history's triggers are dropped for the load (a million rows would add a million entries)
# and made again from the schema afterwards.
admin -e "DROP TRIGGER IF EXISTS kalvet_history_insert; DROP TRIGGER IF EXISTS kalvet_history_update;
  DROP TRIGGER IF EXISTS kalvet_history_delete;
  SET foreign_key_checks = 0; TRUNCATE TABLE kalvet_history_values; TRUNCATE TABLE kalvet_history;
  TRUNCATE TABLE spisok; ALTER TABLE spisok DROP INDEX IF EXISTS spisok_fio, DROP INDEX IF EXISTS spisok_filial_fio;"
load() { "$generator" "$1" "$2" | admin -e "SET unique_checks=0; LOAD DATA LOCAL INFILE '/dev/stdin' INTO TABLE spisok CHARACTER SET utf8mb4 $columns;"; }
if [ "$count" -ge 100000 ]; then
  load $((count / 2)) 1 &
  first=$!
  load $((count - count / 2)) 2
  wait "$first"
else
  load "$count" 1
fi
admin -e "ALTER TABLE spisok ADD INDEX IF NOT EXISTS spisok_fio (FIO), ADD INDEX IF NOT EXISTS spisok_filial_fio (FILIAL, FIO);
  DELETE FROM kalvet_lasupdate;
  INSERT INTO kalvet_lasupdate (DATA) VALUES ('2026-06-25');"
admin <"$here/../sql/schema.sql"
