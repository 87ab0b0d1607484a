#!/usr/bin/env bash
# scripts/accounts.sh against the test command's database server (KALVET_TEST_CNF) and, when
# KALVET_TEST_CLUSTER names one, its cluster: three operators and a view-only account made, each
# with its own password and exactly its rights, settings files of mode 0600; run twice nothing
# changes; TLS-only accounts; locking ends the account's connections and keeps it out; a new
# password; removing an account leaves the register intact; names that are not plain refused;
# the server's own accounts, the definer of triggers, an account made by hand and a name that does
# not exist refused by every command with exit status 1 and nothing changed; no password or hash
# on any command line while it runs.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cnf=${KALVET_TEST_CNF:?"KALVET_TEST_CNF names no server: start one with scripts/dbserver.sh (scripts/test.sh does)"}
server=$(dirname "$cnf")
accounts() { "$root/scripts/accounts.sh" "$@"; }
failures=0
database=orvik_t_accounts_$$
work=$(mktemp -d /tmp/kalvet-accounts-test-XXXXXX)
prefix=s$$
cd "$work" || exit 1

ok() { echo "ok: $1"; }
failed() {
  echo "FAILED: $1" >&2
  failures=$((failures + 1))
}
check() { # check DESCRIPTION COMMAND...: the command succeeds (what it said is shown when it fails)
  local said
  if said=$("${@:2}" 2>&1); then ok "$1"; else failed "$1:
$said"; fi
}
refused() { # refused DESCRIPTION COMMAND...: the command fails
  if "${@:2}" >/dev/null 2>&1; then failed "$1"; else ok "$1"; fi
}
same() { # same DESCRIPTION EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then ok "$1"; else failed "$1: expected [$2], got [$3]"; fi
}
shows() { # shows DESCRIPTION TEXT PATTERN: a line of the text matches the extended pattern
  if grep -Eq "$3" <<<"$2"; then ok "$1"; else failed "$1: no line like [$3] in:
$2"; fi
}

admin_cnf=$server/admin.cnf
admin() { mariadb --defaults-file="$admin_cnf" -N -B "$@"; }
as_account() { # as_account SETTINGS-FILE SQL
  mariadb --defaults-file="$1" --connect-timeout=10 -N -B "$database" -e "$2"
}

cleanup() {
  for name in "$prefix"anna "$prefix"boris "$prefix"vera "$prefix"gleb "$prefix"tls "$prefix"defn "$prefix"ps; do
    accounts --admin "$admin_cnf" --database "$database" remove "$name" >/dev/null 2>&1
  done
  admin -e "DROP USER IF EXISTS '${prefix}hand'@'%'"
  admin -e "DROP DATABASE IF EXISTS $database"
  cd / && rm -rf "$work"
}
trap cleanup EXIT

admin -e "CREATE DATABASE $database CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_520_ci"
admin "$database" <"$root/sql/schema.sql"
# A database made before the history of changes: its tables and triggers arrive later (below).
admin "$database" -e "DROP TRIGGER kalvet_history_insert; DROP TRIGGER kalvet_history_update;
  DROP TRIGGER kalvet_history_delete; DROP TABLE kalvet_history_values, kalvet_history;
  DROP VIEW kalvet_triggers"
admin "$database" -e "INSERT INTO spisok (FIO) VALUES ('Антонов'), ('Борисов'); INSERT INTO kalvet_lasupdate VALUES (NOW())"
make() { accounts --admin "$admin_cnf" --database "$database" "$@"; }

# Three operators and one who may only look.
for name in anna boris vera; do
  check "the operator $prefix$name is made" make create "$prefix$name" --settings "$cnf"
done
check "the view-only $prefix""gleb is made" make create "$prefix"gleb --view-only --settings "$cnf"
for name in anna boris vera gleb; do
  file=kalvet-$prefix$name.cnf
  same "$file is readable by its owner only" "600" "$(stat -c %a "$file")"
  same "$file logs in as $prefix$name" "$prefix$name@%" "$(as_account "$file" "SELECT CURRENT_USER()")"
done
passwords=$(grep -h '^password=' kalvet-"$prefix"*.cnf | sort -u | wc -l)
same "each account has a password of its own" 4 "$passwords"
grep -q "$(sed -n 's/^password=//p' "$cnf")" kalvet-"$prefix"anna.cnf && failed "the base settings' password was carried over"

# Exactly the rights the program needs.
grants() { admin -e "SHOW GRANTS FOR '$1'@'%'" | grep -v '^GRANT USAGE' | sort; }
same "an operator may change the register, read the release date and write save marks" \
  "GRANT SELECT ON \`$database\`.\`kalvet_lasupdate\` TO \`${prefix}anna\`@\`%\`
GRANT SELECT, INSERT, UPDATE ON \`$database\`.\`kalvet_saves\` TO \`${prefix}anna\`@\`%\`
GRANT SELECT, INSERT, UPDATE, DELETE ON \`$database\`.\`spisok\` TO \`${prefix}anna\`@\`%\`" "$(grants "${prefix}anna")"
same "a view-only account may only read" \
  "GRANT SELECT ON \`$database\`.\`kalvet_lasupdate\` TO \`${prefix}gleb\`@\`%\`
GRANT SELECT ON \`$database\`.\`spisok\` TO \`${prefix}gleb\`@\`%\`" "$(grants "${prefix}gleb")"
check "an operator changes a row" as_account "kalvet-${prefix}anna.cnf" "UPDATE spisok SET POL = 'ж' WHERE FIO = 'Антонов'"
refused "the view-only account cannot change a row" as_account "kalvet-${prefix}gleb.cnf" "UPDATE spisok SET POL = 'м'"
refused "an operator cannot create tables" as_account "kalvet-${prefix}anna.cnf" "CREATE TABLE x (a INT)"
refused "an operator cannot read other databases" as_account "kalvet-${prefix}anna.cnf" "SELECT COUNT(*) FROM mysql.user"
refused "an operator cannot empty the marks table" as_account "kalvet-${prefix}anna.cnf" "DELETE FROM kalvet_saves"

# The history's tables, where the database has them, can be read and not changed.
admin "$database" <"$root/sql/schema.sql"
for name in anna boris vera; do
  check "run again for $prefix$name after the history arrived" make create "$prefix$name" --settings "$cnf"
done
check "run again for the view-only account" make create "${prefix}gleb" --view-only --settings "$cnf"
for name in anna gleb; do
  check "$prefix$name reads the history" as_account "kalvet-$prefix$name.cnf" "SELECT COUNT(*) FROM kalvet_history_values"
  refused "$prefix$name cannot change the history" as_account "kalvet-$prefix$name.cnf" "DELETE FROM kalvet_history"
done

# Run twice, nothing changes: no statement, the same password, the same file.
state() {
  admin -e "SELECT User, Host, authentication_string, ssl_type FROM mysql.user WHERE User LIKE '$prefix%' ORDER BY User"
  admin -e "SELECT User, Table_name, Table_priv, Timestamp FROM mysql.tables_priv WHERE User LIKE '$prefix%' ORDER BY User, Table_name"
  stat -c '%n %Y %a' kalvet-"$prefix"*.cnf
  md5sum kalvet-"$prefix"*.cnf
}
before=$(state)
sleep 1
for name in anna boris vera; do make create "$prefix$name" --settings "$cnf" >/dev/null; done
make create "${prefix}gleb" --view-only --settings "$cnf" >/dev/null
same "a second run changes nothing" "$before" "$(state)"

# Lists what it made.
listing=$(make list)
shows "list shows the view-only account" "$listing" "^${prefix}gleb +% +view-only +any +open$"
shows "list shows an operator" "$listing" "^${prefix}anna +% +operator +any +open$"

# A TLS-only account.
tls_base=$server/kalvet-tls.cnf
check "a TLS-only operator is made" make create "${prefix}tls" --require-ssl --settings "$tls_base"
same "it logs in over TLS" "${prefix}tls@%" "$(as_account "kalvet-${prefix}tls.cnf" "SELECT CURRENT_USER()")"
# The same account and password without TLS (the password in a file, never on a command line).
(umask 077 && printf '[client]\nhost=127.0.0.1\nport=%s\nuser=%s\npassword=%s\n' "$(sed -n 's/^port=//p' "$cnf")" \
  "${prefix}tls" "$(sed -n 's/^password=//p' "kalvet-${prefix}tls.cnf")" >plain-tls.cnf)
refused "it is refused without TLS" mariadb --defaults-file=plain-tls.cnf --connect-timeout=10 --skip-ssl -e "SELECT 1"
shows "list shows TLS required" "$(make list)" "^${prefix}tls +% +operator +required +open$"

# Locked: the open connection ends at once, new ones are refused; unlocked, it works again.
as_account "kalvet-${prefix}boris.cnf" "SELECT SLEEP(20)" >/dev/null 2>&1 &
session=$!
for _ in $(seq 1 50); do
  [ "$(admin -e "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '${prefix}boris'")" = 1 ] && break
  sleep 0.1
done
start=$SECONDS
check "lock" make lock "${prefix}boris"
wait "$session"
if [ $((SECONDS - start)) -lt 10 ]; then
  ok "the locked account's open connection ended"
else
  failed "the locked account's connection ran on"
fi
refused "the locked account cannot log in" as_account "kalvet-${prefix}boris.cnf" "SELECT 1"
check "the others still log in" as_account "kalvet-${prefix}vera.cnf" "SELECT 1"
shows "list shows it locked" "$(make list)" "^${prefix}boris .* locked$"
check "unlock" make unlock "${prefix}boris"
check "the unlocked account logs in" as_account "kalvet-${prefix}boris.cnf" "SELECT 1"

# A new password: the old one no longer works, the file holds the new one.
cp "kalvet-${prefix}vera.cnf" old-vera.cnf
check "a new password" make password "${prefix}vera" --settings "$cnf"
refused "the old password no longer logs in" as_account old-vera.cnf "SELECT 1"
check "the new one does" as_account "kalvet-${prefix}vera.cnf" "SELECT 1"
# Without its settings file the script cannot know an existing account's password: it says so.
rm "kalvet-${prefix}vera.cnf"
if message=$(make create "${prefix}vera" --settings "$cnf" 2>&1); then
  failed "an account without its settings file was taken as made"
else
  shows "a lost settings file is named, with the way out" "$message" "accounts.sh password ${prefix}vera"
fi

# Made view-only: the writing rights go, reading stays.
check "made view-only" make create "${prefix}anna" --view-only --settings "$cnf"
refused "it can no longer change" as_account "kalvet-${prefix}anna.cnf" "UPDATE spisok SET POL = 'м'"
check "it still reads" as_account "kalvet-${prefix}anna.cnf" "SELECT COUNT(*) FROM spisok"

# Removed: the account is gone, the register stays as it was.
rows_before=$(admin "$database" -e "SELECT COUNT(*), GROUP_CONCAT(FIO, POL ORDER BY FIO) FROM spisok")
check "remove" make remove "${prefix}anna"
refused "the removed account cannot log in" as_account "kalvet-${prefix}anna.cnf" "SELECT 1"
same "the register is intact" "$rows_before" "$(admin "$database" -e "SELECT COUNT(*), GROUP_CONCAT(FIO, POL ORDER BY FIO) FROM spisok")"
same "the history's tables are intact" 2 "$(admin "$database" -e "SELECT COUNT(*) FROM information_schema.TABLES
  WHERE TABLE_SCHEMA = '$database' AND TABLE_NAME LIKE 'kalvet\\_history%'")"
check "removing again is no error" make remove "${prefix}anna"

# Names and hosts go into statements only when plain.
for bad in "x'@'%" "x\`" "1abc" "a b" ""; do
  refused "the account name [$bad] is refused" make create "$bad" --settings "$cnf"
done
refused "a host with a quote is refused" make create "${prefix}evil" --from "%' OR 1" --settings "$cnf"
refused "a database with a quote is refused" accounts --admin "$admin_cnf" --database "orvik'x" list
same "nothing was made of them" 0 "$(admin -e "SELECT COUNT(*) FROM mysql.user WHERE User LIKE 'x%' OR User LIKE '${prefix}evil'")"

# Only the accounts it made: the server's own, the definer of the history's triggers, an account
# that defines a view, one made by hand and a name that does not exist are refused by every command
# that names an account, with exit status 1, and nothing about them changes.
admin <<<"CREATE USER '${prefix}hand'@'%' IDENTIFIED BY 'made by hand'"
check "an operator that will define a view is made" make create "${prefix}defn" --settings "$cnf"
admin "$database" -e "CREATE DEFINER = '${prefix}defn'@'%' SQL SECURITY DEFINER VIEW defined_by_operator AS SELECT 1 AS one"
definer=$(admin -e "SELECT DISTINCT SUBSTRING_INDEX(DEFINER, '@', 1) FROM information_schema.TRIGGERS
  WHERE TRIGGER_SCHEMA = '$database' AND TRIGGER_NAME = 'kalvet_history_insert'")
[ -n "$definer" ] || failed "the history's triggers have a definer"
untouchable=(root mariadb.sys "$definer" "${prefix}hand" "${prefix}defn" "${prefix}missing")
accounts_state() {
  local names="'${untouchable[*]}'"
  names=${names// /\', \'}
  admin -e "SELECT User, Host, authentication_string, ssl_type, max_connections FROM mysql.user
            WHERE User IN ($names) ORDER BY User, Host"
  admin -e "SELECT User, Host, Db, Table_name, Table_priv FROM mysql.tables_priv WHERE User IN ($names)
            ORDER BY User, Host, Db, Table_name"
  admin -e "SELECT User, Host FROM mysql.global_priv WHERE User IN ($names)
            AND JSON_VALUE(Priv, '\$.account_locked') = 1"
  admin -e "SELECT TRIGGER_NAME, DEFINER FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '$database' ORDER BY 1"
}
before=$(accounts_state)
for name in "${untouchable[@]}"; do
  for command in remove lock unlock password create; do
    # A name that does not exist yet is one create may make.
    [ "$command/$name" != "create/${prefix}missing" ] || continue
    options=()
    case "$command" in password | create) options=(--settings "$cnf" --out untouchable.cnf) ;; esac
    message=$(make "$command" "$name" "${options[@]}" 2>&1 >/dev/null)
    same "$command $name is refused with exit status 1" 1 "$?"
    shows "$command $name says why" "$message" "^accounts.sh: .*$name"
  done
done
same "no settings file was written for them" no "$([ -e untouchable.cnf ] && echo yes || echo no)"
same "nothing about those accounts changed" "$before" "$(accounts_state)"
(umask 077 && printf '[client]\nhost=127.0.0.1\nport=%s\nuser=%s\npassword=made by hand\n' \
  "$(sed -n 's/^port=//p' "$cnf")" "${prefix}hand" >hand.cnf)
check "the account made by hand still logs in" mariadb --defaults-file=hand.cnf --connect-timeout=10 -e "SELECT 1"
admin -e "DROP USER '${prefix}hand'@'%'"
admin "$database" -e "DROP VIEW defined_by_operator"
check "once it defines nothing, the operator can be removed" make remove "${prefix}defn"

# No password and no password hash on any command line while accounts are made and given new
# passwords: every process is sampled the whole time.
samples=$work/processes
(while [ ! -e "$work/sampled" ]; do ps -eo args >>"$samples"; done) &
sampler=$!
check "an operator is made while the processes are sampled" make create "${prefix}ps" --settings "$cnf" --out ps.cnf
check "made again (its password checked against the server's hash)" make create "${prefix}ps" --settings "$cnf" --out ps.cnf
cp ps.cnf ps-first.cnf
check "and given a new password" make password "${prefix}ps" --settings "$cnf" --out ps.cnf
touch "$work/sampled"
wait "$sampler"
leaked=0
for file in ps-first.cnf ps.cnf; do
  password=$(sed -n 's/^password=//p' "$file")
  hash=$(printf '%s' "$password" | openssl dgst -sha1 -binary | openssl dgst -sha1 -hex | awk '{ print "*" toupper($NF) }')
  [ ${#password} -ge 32 ] || { failed "$file holds a password"; continue; }
  grep -qF -e "$password" -e "$hash" -e "${hash#\*}" "$samples" && leaked=1
done
check "the script's clients were seen while it ran" grep -qF -- "--defaults-file=$admin_cnf" "$samples"
same "no password or hash was on a command line" 0 "$leaked"
check "the sampled operator is removed" make remove "${prefix}ps"

# On a cluster: made on one node, the account and its rights are on every node.
if [ -n "${KALVET_TEST_CLUSTER:-}" ] && [ -f "$KALVET_TEST_CLUSTER/admin.cnf" ]; then
  cluster=$KALVET_TEST_CLUSTER
  # Every node back in the cluster and synced, whatever the cluster's cases before left.
  "$root/scripts/cluster.sh" wait "$cluster"
  cadmin() { mariadb --defaults-file="$cluster/admin.cnf" -N -B "$@"; }
  cdb=orvik_t_accounts_c$$
  cadmin -e "CREATE DATABASE $cdb CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_520_ci"
  cadmin "$cdb" <"$root/sql/schema.sql"
  cmake_() { accounts --admin "$cluster/admin.cnf" --database "$cdb" "$@"; }
  check "an operator is made on the cluster" cmake_ create "${prefix}node" --settings "$cluster/node1.cnf"
  for n in 2 3; do
    # The same account through another node's settings.
    sed "s/^port=.*/$(grep '^port=' "$cluster/node$n.cnf")/" "kalvet-${prefix}node.cnf" >"node$n.cnf"
    same "it logs in on node $n" "${prefix}node@%" \
      "$(mariadb --defaults-file="node$n.cnf" --connect-timeout=10 -N -B "$cdb" -e "SELECT CURRENT_USER()")"
    check "it changes a row on node $n" mariadb --defaults-file="node$n.cnf" --connect-timeout=10 "$cdb" \
      -e "INSERT INTO spisok (FIO) VALUES ('node $n')"
  done
  check "locked on the cluster" cmake_ lock "${prefix}node"
  refused "the lock holds on node 3" mariadb --defaults-file=node3.cnf --connect-timeout=10 "$cdb" -e "SELECT 1"
  check "removed on the cluster" cmake_ remove "${prefix}node"
  same "the cluster's register is intact" 2 "$(cadmin "$cdb" -e "SELECT COUNT(*) FROM spisok")"
  cadmin -e "DROP DATABASE $cdb"
else
  echo "no cluster named by KALVET_TEST_CLUSTER: the cluster's part is left out"
fi

[ "$failures" -eq 0 ]
