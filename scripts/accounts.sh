#!/usr/bin/env bash
# The operators' own database accounts: each operator logs in under an account of their own, with
# a generated password and only the rights the program needs, so that every change is theirs and
# one operator can be stopped without touching anyone else's desktop. Works on MySQL 5.7 and 8.x
# and MariaDB 10.x (on MySQL 5.5 and 5.6 all but lock and unlock), on a single server and on a
# cluster alike (accounts and rights made on one node are the cluster's).
#
#   accounts.sh [--admin FILE] [--database NAME] COMMAND ...
#
#   create NAME --settings FILE [--view-only] [--require-ssl] [--from HOST] [--out FILE]
#       Makes the account NAME@HOST (HOST: where the operator connects from, default '%', any)
#       with a generated password. An operator's account may read and change the register
#       (spisok), read the release date (kalvet_lasupdate), write its saves' marks (kalvet_saves)
#       and read the history of changes; a view-only one (--view-only) may only read the register,
#       the release date and the history. --require-ssl: the server admits it only over TLS.
#       Writes the operator's settings file (default kalvet-NAME.cnf here, mode 0600): the
#       settings of FILE (the server or the cluster's nodes, TLS; without an account) with the
#       account, its password and the database added. Run again with the same options it changes
#       nothing; with other ones it brings the account to them (the password stays).
#   password NAME --settings FILE [--from HOST] [--out FILE]
#       Gives NAME@HOST a new generated password and writes its settings file again.
#   list
#       Lists the accounts made here: kind, TLS, locked or not.
#   lock NAME | unlock NAME
#       Locks the account (no new logins) and ends its open connections on the server the
#       administrator's settings reach (on a cluster, run it against each node to end the
#       connections there too; the lock itself holds on every node), or unlocks it.
#   remove NAME
#       Removes the account and ends its connections; the register and its history stay intact.
#
# The script touches only the accounts it made itself: it keeps them in the table kalvet_accounts
# of the register's database. Every command that names an account refuses, with exit status 1 and
# nothing changed, a name it did not make: the server's own accounts (root, mariadb.sys, ...), the
# account that defines the history's triggers (or any trigger, view or routine), an account made by
# hand or by an earlier version of this script, and a name that does not exist. Removing an
# account it made and removed before is no error.
#
# --admin FILE: the mysql (or mariadb) client settings of an administrator who may create accounts
# (default: the client's own defaults, e.g. ~/.my.cnf or root through the socket). --database: the
# register's database (default orvik). The password is written only into the settings file, never
# shown, and never on a command line: every statement reaches the client on its standard input.
# Where the server keeps mysql_native_password hashes, it is told only the hash; MySQL 8.0 and later
# make accounts with caching_sha2_password, their own default, and are told the password itself
# (MySQL writes it into no log).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/lib.sh
source "$here/lib.sh"

usage() {
  sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | grep '^#' | sed 's/^# \{0,1\}//' >&2
  exit 2
}
die() {
  echo "accounts.sh: $*" >&2
  exit 1
}

admin_file=""
database=orvik
while [ $# -gt 0 ]; do
  case "$1" in
    --admin) admin_file=${2:?}; shift 2 ;;
    --database) database=${2:?}; shift 2 ;;
    -h | --help) usage ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || usage
command=$1
shift

# Names go into statements: only plain ones are taken.
[[ $database =~ ^[A-Za-z0-9_]{1,64}$ ]] || die "the database name \"$database\" is not a plain name"

# MariaDB's command line client, or MySQL's where that is the one installed.
client=$(command -v mariadb || command -v mysql || true)
[ -n "$client" ] || die "neither the mariadb nor the mysql command line client is installed"

sql() { # sql [client options...]: runs the statements of standard input as the administrator
  if [ -n "$admin_file" ]; then
    "$client" --defaults-file="$admin_file" --connect-timeout=20 "$@"
  else
    "$client" --connect-timeout=20 "$@"
  fi
}
# The answer to one statement, given on standard input (never on the command line).
query() { sql -N -B <<<"$1"; }

# The server's kind and version, asked once, and what follows from them:
#   accounts_altered  ALTER USER sets TLS and passwords (MySQL 5.7.6, MariaDB 10.2); before, GRANT
#                     and SET PASSWORD do
#   accounts_locked   ALTER USER ... ACCOUNT LOCK (MySQL 5.7.6, MariaDB 10.4.2)
#   password_form     how a password is given: caching_sha2 (MySQL 8.0 and later: its default
#                     method, told the password), native_as (IDENTIFIED WITH mysql_native_password
#                     AS the hash) or by_password (IDENTIFIED BY PASSWORD the hash, MySQL 5.5/5.6)
#   hash_column       the column of mysql.user that holds a native password's hash
detect_server() {
  server_version=$(query "SELECT VERSION()")
  local major minor patch number
  [[ $server_version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+) ]] ||
    die "cannot tell the server's version from \"$server_version\""
  major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]} patch=${BASH_REMATCH[3]}
  number=$((major * 10000 + minor * 100 + patch))
  accounts_altered=no accounts_locked=no hash_column=Password password_form=by_password
  if [[ $server_version == *MariaDB* ]]; then
    server_name="MariaDB $major.$minor.$patch"
    [ "$number" -lt 100200 ] || { accounts_altered=yes password_form=native_as; }
    [ "$number" -lt 100402 ] || accounts_locked=yes
    [ "$number" -lt 100400 ] || hash_column=authentication_string
  else
    server_name="MySQL $major.$minor.$patch"
    [ "$number" -lt 50706 ] || { accounts_altered=yes accounts_locked=yes hash_column=authentication_string password_form=native_as; }
    [ "$number" -lt 80000 ] || password_form=caching_sha2
  fi
}

# The tables an account's kind needs, each with its rights; the history's tables (and the view of
# its triggers) only where the database has them.
readonly operator_rights="spisok:SELECT,INSERT,UPDATE,DELETE kalvet_lasupdate:SELECT kalvet_saves:SELECT,INSERT,UPDATE
kalvet_history:SELECT kalvet_history_values:SELECT kalvet_triggers:SELECT"
readonly viewer_rights="spisok:SELECT kalvet_lasupdate:SELECT kalvet_history:SELECT kalvet_history_values:SELECT
kalvet_triggers:SELECT"
readonly managed_tables="spisok kalvet_lasupdate kalvet_saves kalvet_history kalvet_history_values kalvet_triggers"

# The managed tables the database has, one a line.
existing_tables() {
  query "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '$database'
         AND TABLE_NAME IN ('${managed_tables// /\', \'}')"
}

check_schema() {
  local t tables
  tables=$(existing_tables)
  for t in spisok kalvet_lasupdate kalvet_saves; do
    grep -qx "$t" <<<"$tables" || die "the database $database has no table $t: load sql/schema.sql into it first"
  done
}

check_name() {
  [[ $1 =~ ^[A-Za-z][A-Za-z0-9_.-]{0,31}$ ]] ||
    die "\"$1\" is not an account name this script makes (a letter, then up to 31 letters, digits, '_', '.', '-')"
}

check_host() {
  [[ $1 =~ ^[A-Za-z0-9_.%:-]{1,60}$ ]] || die "\"$1\" is not a host or host pattern (e.g. %, 10.0.1.%, pc12.local)"
}

# The script's own list of the accounts it made: made when it makes its first one. Only the
# administrator's accounts reach it; the operators' have no right on it.
readonly own_list="\`$database\`.kalvet_accounts"
make_own_list() {
  query "CREATE TABLE IF NOT EXISTS $own_list (
           user_name   VARCHAR(32) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
           host        VARCHAR(60) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
           made_utc    DATETIME NOT NULL,
           removed_utc DATETIME NULL,
           PRIMARY KEY (user_name, host)
         ) ENGINE=InnoDB"
}
own_list_exists() {
  [ "$(query "SELECT COUNT(*) FROM information_schema.TABLES
              WHERE TABLE_SCHEMA = '$database' AND TABLE_NAME = 'kalvet_accounts'")" = 1 ]
}

# The hosts NAME has accounts for, one a line.
hosts_of() {
  query "SELECT Host FROM mysql.user WHERE User = '$1' ORDER BY Host"
}

# The hosts of NAME that the script made and has not removed, one a line.
own_hosts_of() {
  own_list_exists || return 0
  query "SELECT host FROM $own_list WHERE user_name = '$1' AND removed_utc IS NULL ORDER BY host"
}

# Dies unless NAME may be touched: a plain name, none of the server's own accounts, defining no
# trigger, view or routine, and every account of that name one the script made. The account of
# the history's triggers must stay as it is, or the history stops (and with it every save).
check_own() {
  local name=$1 host hosts definitions own
  check_name "$name"
  case "$name" in
    root | mysql.sys | mysql.session | mysql.infoschema | mariadb.sys | debian-sys-maint | PUBLIC)
      die "$name is one of the server's own accounts; this script never touches it" ;;
  esac
  definitions=$(query "SELECT COUNT(*) FROM (
      SELECT DEFINER FROM information_schema.TRIGGERS UNION ALL
      SELECT DEFINER FROM information_schema.VIEWS UNION ALL
      SELECT DEFINER FROM information_schema.ROUTINES) d
    WHERE SUBSTRING_INDEX(d.DEFINER, '@', 1) = '$name'")
  [ "$definitions" = 0 ] ||
    die "$name defines triggers, views or routines (the history's triggers run with its rights); this script never touches it"
  own=$(own_hosts_of "$name")
  hosts=$(hosts_of "$name")
  for host in $hosts; do
    grep -qxF -- "$host" <<<"$own" ||
      die "the account $name@$host was not made by this script (for the database $database); it never touches it"
  done
}

# Prints the statements that bring NAME@HOST's rights on the managed tables to those of a kind.
rights_statements() {
  local name=$1 host=$2 wanted=$3 table have want right extra missing held tables
  # The rights held on each table of the database, "table:RIGHT,RIGHT" a line.
  held=$(query "SELECT CONCAT(Table_name, ':', UPPER(Table_priv)) FROM mysql.tables_priv
                WHERE User = '$name' AND Host = '$host' AND Db = '$database'")
  tables=$(existing_tables)
  for table in $managed_tables; do
    want=""
    for entry in $wanted; do
      [ "${entry%%:*}" = "$table" ] && want=${entry#*:}
    done
    have=$(sed -n "s/^$table://p" <<<"$held")
    extra="" missing=""
    for right in ${have//,/ }; do
      [[ ,$want, == *,$right,* ]] || extra+="${extra:+, }$right"
    done
    for right in ${want//,/ }; do
      [[ ,$have, == *,$right,* ]] || missing+="${missing:+, }$right"
    done
    [ -z "$extra" ] || echo "REVOKE $extra ON \`$database\`.\`$table\` FROM '$name'@'$host';"
    if [ -n "$missing" ] && grep -qx "$table" <<<"$tables"; then
      echo "GRANT $missing ON \`$database\`.\`$table\` TO '$name'@'$host';"
    fi
  done
}

# The value of the last "password=" line of a settings file; empty when it has none.
password_in() {
  [ -f "$1" ] || return 0
  sed -n 's/^[[:space:]]*password[[:space:]]*=[[:space:]]*//p' "$1" | tail -1
}

# A new password: 32 random letters and digits, and a sign, a digit and letters of both cases
# that no random draw may lack, as MySQL's validate_password (which MySQL's own packages install)
# asks; all of them plain in a settings file and in a statement.
operator_password() {
  echo "$(new_password)_Kv7"
}

# The password's hash as the server keeps it for mysql_native_password (the password reaches
# openssl on its standard input).
password_hash() {
  printf '%s' "$1" | openssl dgst -sha1 -binary | openssl dgst -sha1 -hex | awk '{ print "*" toupper($NF) }'
}

# The statement that gives NAME@HOST the password: "CREATE USER" or "ALTER USER" for VERB.
password_statement() {
  local verb=$1 name=$2 host=$3 password=$4
  case "$password_form" in
    caching_sha2) # MySQL 8.0 and later
      echo "$verb USER '$name'@'$host' IDENTIFIED WITH caching_sha2_password BY '$password';" ;; # portable-sql: MySQL 8.0+
    native_as) # MySQL 5.7.6 and later, MariaDB 10.2 and later
      echo "$verb USER '$name'@'$host' IDENTIFIED WITH mysql_native_password AS '$(password_hash "$password")';" ;; # portable-sql: MySQL 5.7.6+, MariaDB 10.2+
    by_password)
      if [ "$verb" = CREATE ]; then
        echo "CREATE USER '$name'@'$host' IDENTIFIED BY PASSWORD '$(password_hash "$password")';" # portable-sql: MySQL 5.5/5.6 only
      else
        echo "SET PASSWORD FOR '$name'@'$host' = '$(password_hash "$password")';" # portable-sql: MySQL 5.5/5.6 only
      fi ;;
  esac
}

# The statement that makes NAME@HOST require TLS (SSL) or not (NONE).
tls_statement() {
  if [ "$accounts_altered" = yes ]; then
    echo "ALTER USER '$1'@'$2' REQUIRE $3;" # portable-sql: MySQL 5.7.6+, MariaDB 10.2+
  else
    echo "GRANT USAGE ON *.* TO '$1'@'$2' REQUIRE $3;" # portable-sql: MySQL 5.5/5.6 only
  fi
}

# True when the password is that of NAME@HOST. A native password's hash is compared here; the
# salted hashes of caching_sha2_password cannot be, and the settings file the script wrote is
# taken at its word.
password_matches() {
  local name=$1 host=$2 password=$3 stored
  [ -n "$password" ] || return 1
  stored=$(query "SELECT $hash_column FROM mysql.user WHERE User = '$name' AND Host = '$host'")
  if [[ $stored =~ ^\*[0-9A-F]{40}$ ]]; then
    [ "$stored" = "$(password_hash "$password")" ]
  else
    return 0
  fi
}

# Writes the operator's settings file: the base settings without any account, password or
# database, then the operator's own. Replaced only when its text changes; mode 0600.
write_settings() {
  local out=$1 base=$2 name=$3 password=$4 text
  text=$(
    echo "# Connection settings of the operator account $name, written by scripts/accounts.sh."
    echo "# Copy it as kalvet.cnf into the operator's working folder; keep it readable by the operator only."
    grep -viE '^[[:space:]]*(user|password|database)[[:space:]]*(=|$)' "$base" | grep -v '^# Connection settings' || true
    # The account in [client], where MySQL's own clients find it too; the database in [kalvet],
    # which only the program reads (other clients refuse a key they do not know).
    printf '\n[client]\nuser=%s\npassword=%s\n\n[kalvet]\ndatabase=%s\n' "$name" "$password" "$database"
  )
  if [ -f "$out" ] && [ "$(cat "$out")" = "$text" ]; then
    return 0
  fi
  local tmp
  tmp=$(umask 077 && mktemp "$(dirname "$out")/.kalvet-account-XXXXXX")
  printf '%s\n' "$text" >"$tmp"
  chmod 600 "$tmp"
  mv -f "$tmp" "$out"
  echo "wrote $out"
}

# Ends the open connections of every account named NAME on the server reached.
end_connections() {
  local id
  for id in $(query "SELECT ID FROM information_schema.PROCESSLIST WHERE USER = '$1'"); do
    query "KILL CONNECTION $id" 2>/dev/null || true
  done
}

# Options of create and password.
parse_account_options() {
  view_only=no require_ssl=no host=% base="" out=""
  while [ $# -gt 0 ]; do
    case "$1" in
      --view-only) view_only=yes; shift ;;
      --require-ssl) require_ssl=yes; shift ;;
      --from) host=${2:?}; shift 2 ;;
      --settings) base=${2:?}; shift 2 ;;
      --out) out=${2:?}; shift 2 ;;
      *) usage ;;
    esac
  done
  check_host "$host"
  [ -n "$base" ] || die "--settings names no file: give the settings of the server (host, TLS) the operators use"
  [ -f "$base" ] || die "the settings file $base does not exist"
  out=${out:-kalvet-$name.cnf}
}

create() {
  name=${1:-}
  [ -n "$name" ] || usage
  shift
  check_name "$name"
  parse_account_options "$@"
  check_schema
  check_own "$name"
  local kind=$operator_rights described=operator password statements="" exists ssl_now
  [ "$view_only" = no ] || { kind=$viewer_rights; described=view-only; }
  exists=$(query "SELECT COUNT(*) FROM mysql.user WHERE User = '$name' AND Host = '$host'")
  if [ "$exists" = 0 ]; then
    password=$(operator_password)
    make_own_list
    # Listed first: an account the script made is always on its list.
    statements="INSERT INTO $own_list (user_name, host, made_utc) VALUES ('$name', '$host', UTC_TIMESTAMP())
                ON DUPLICATE KEY UPDATE made_utc = UTC_TIMESTAMP(), removed_utc = NULL;
$(password_statement CREATE "$name" "$host" "$password")"
  else
    password=$(password_in "$out")
    password_matches "$name" "$host" "$password" ||
      die "the account $name@$host exists, but $out does not hold its password; give it a new one with: accounts.sh password $name --settings $base --out $out"
  fi
  ssl_now=$(query "SELECT ssl_type FROM mysql.user WHERE User = '$name' AND Host = '$host'")
  if [ "$require_ssl" = yes ] && [ "$ssl_now" != ANY ]; then
    statements+=$'\n'$(tls_statement "$name" "$host" SSL)
  elif [ "$require_ssl" = no ] && [ -n "$ssl_now" ] && [ "$ssl_now" != NULL ]; then
    statements+=$'\n'$(tls_statement "$name" "$host" NONE)
  fi
  # The account and its settings file first: should what follows fail, a second run finds both.
  [ -z "$statements" ] || sql <<<"$statements"
  write_settings "$out" "$base" "$name" "$password"
  statements=$(rights_statements "$name" "$host" "$kind")
  [ -z "$statements" ] || sql <<<"$statements"
  if [ "$exists" = 0 ]; then
    echo "created the $described account $name@$host$([ "$require_ssl" = no ] || echo ", TLS only")"
  else
    echo "the account $name@$host is $described$([ "$require_ssl" = no ] || echo ", TLS only")"
  fi
}

new_password_for() {
  name=${1:-}
  [ -n "$name" ] || usage
  shift
  check_name "$name"
  parse_account_options "$@"
  check_own "$name"
  local found
  found=$(query "SELECT COUNT(*) FROM mysql.user WHERE User = '$name' AND Host = '$host'")
  [ "$found" = 1 ] || die "there is no account $name@$host made by this script"
  local password
  password=$(operator_password)
  sql <<<"$(password_statement ALTER "$name" "$host" "$password")"
  write_settings "$out" "$base" "$name" "$password"
  echo "gave $name@$host a new password"
}

# "locked" or "open": from SHOW CREATE USER where the server can lock accounts at all.
lock_state() {
  local shown=""
  [ "$accounts_locked" = no ] || shown=$(query "SHOW CREATE USER '$1'@'$2'") # portable-sql: MySQL 5.7.6+, MariaDB 10.4.2+
  if [[ $shown == *"ACCOUNT LOCK"* ]]; then echo locked; else echo open; fi
}

list() {
  check_schema
  {
    printf 'ACCOUNT\tHOST\tKIND\tTLS\tSTATE\n'
    if own_list_exists; then
      local user host kind tls
      while IFS=$'\t' read -r user host kind tls; do
        printf '%s\t%s\t%s\t%s\t%s\n' "$user" "$host" "$kind" "$tls" "$(lock_state "$user" "$host")"
      done < <(query "SELECT u.User, u.Host,
                             IF(FIND_IN_SET('Update', t.Table_priv) > 0, 'operator', 'view-only'),
                             IF(u.ssl_type = 'ANY', 'required', 'any')
                      FROM $own_list a
                      JOIN mysql.user u ON u.User = a.user_name AND u.Host = a.host
                      JOIN mysql.tables_priv t ON t.User = u.User AND t.Host = u.Host
                           AND t.Db = '$database' AND t.Table_name = 'spisok'
                      WHERE a.removed_utc IS NULL
                      ORDER BY u.User, u.Host")
    fi
  } | awk -F'\t' '{ printf "%-24s %-20s %-10s %-9s %s\n", $1, $2, $3, $4, $5 }'
}

# The hosts of NAME, which must be the script's own and exist; dies otherwise.
existing_hosts() {
  check_own "$1"
  local hosts
  hosts=$(hosts_of "$1")
  [ -n "$hosts" ] || die "there is no account $1 made by this script"
  echo "$hosts"
}

lock_or_unlock() {
  local verb=$1 name=$2 hosts host
  [ "$accounts_locked" = yes ] ||
    die "$server_name cannot lock accounts (locks came with MySQL 5.7.6 and MariaDB 10.4.2): give the account a new password, or remove it, instead"
  hosts=$(existing_hosts "$name")
  for host in $hosts; do sql <<<"ALTER USER '$name'@'$host' ACCOUNT $verb;"; done # portable-sql: MySQL 5.7.6+, MariaDB 10.4.2+
}

lock() {
  lock_or_unlock LOCK "$1"
  # A lock keeps out new logins only: the connections already open end now.
  end_connections "$1"
  echo "locked $1"
}

unlock() {
  lock_or_unlock UNLOCK "$1"
  echo "unlocked $1"
}

remove() {
  local name=$1 host hosts removed
  check_own "$name"
  hosts=$(hosts_of "$name")
  if [ -z "$hosts" ]; then
    removed=0
    ! own_list_exists || removed=$(query "SELECT COUNT(*) FROM $own_list WHERE user_name = '$name'")
    [ "$removed" != 0 ] || die "there is no account $name made by this script"
    sql <<<"UPDATE $own_list SET removed_utc = UTC_TIMESTAMP() WHERE user_name = '$name' AND removed_utc IS NULL;"
    echo "there is no account $name any more: nothing to remove"
    return 0
  fi
  # Only the account goes: the register's rows and the history of its changes stay as they are.
  for host in $hosts; do
    sql <<<"DROP USER '$name'@'$host';
UPDATE $own_list SET removed_utc = UTC_TIMESTAMP() WHERE user_name = '$name' AND host = '$host';"
  done
  end_connections "$name"
  echo "removed $name; the register and its history are kept"
}

case "$command" in
  create | password | list | lock | unlock | remove) detect_server ;;
  *) usage ;;
esac
case "$command" in
  create) create "$@" ;;
  password) new_password_for "$@" ;;
  list) [ $# -eq 0 ] || usage; list ;;
  lock | unlock | remove) [ $# -eq 1 ] || usage; "$command" "$1" ;;
esac
