#!/usr/bin/env bash
# Fills the register of the private server in DIR with N fictional rows (replacing what it held)
# and sets the release date of the newest version.
#   load-demo-data.sh DIR N [DATABASE]
set -euo pipefail
dir=$1
count=$2
database=${3:-orvik}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
generator=${KALVET_DEMODATA:-$here/../build/tools/demodata/kalvet-demodata}

columns=$("$generator" --columns)
# The secondary indexes are built once after the load: much faster than row by row.
"$generator" "$count" | mariadb --defaults-file="$dir/admin.cnf" --local-infile=1 "$database" -e "
  SET unique_checks=0;
  TRUNCATE TABLE spisok;
  ALTER TABLE spisok DROP INDEX spisok_fio, DROP INDEX spisok_filial_fio;
  LOAD DATA LOCAL INFILE '/dev/stdin' INTO TABLE spisok CHARACTER SET utf8mb4 $columns;
  ALTER TABLE spisok ADD INDEX spisok_fio (FIO), ADD INDEX spisok_filial_fio (FILIAL, FIO);
  DELETE FROM kalvet_lasupdate;
  INSERT INTO kalvet_lasupdate (DATA) VALUES ('2026-06-25');"
