#!/usr/bin/env bash
# The operators' own database accounts: each operator logs in under an account of their own, with
# a generated password and only the rights the program needs, so that every change is theirs and
# one operator can be stopped without touching anyone else's desktop. Works on a single server and
# on a cluster alike (accounts and rights made on one node are the cluster's).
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
#   password NAME --settings FILE [--out FILE]
#       Gives NAME a new generated password and writes its settings file again.
#   list
#       Lists the accounts made here: kind, TLS, locked or not.
#   lock NAME | unlock NAME
#       Locks the account (no new logins) and ends its open connections on the server the
#       administrator's settings reach (on a cluster, run it against each node to end the
#       connections there too; the lock itself holds on every node), or unlocks it.
#   remove NAME
#       Removes the account and ends its connections; the register and its history stay intact.
#
# --admin FILE: the mariadb client settings of an administrator who may create accounts (default:
# the client's own defaults, e.g. ~/.my.cnf or root through the socket). --database: the
# register's database (default orvik). The password is written only into the settings file, never
# shown or passed on a command line; the server is told only its hash.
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

sql() { # sql [mariadb options...]: runs the statements of standard input as the administrator
  if [ -n "$admin_file" ]; then
    mariadb --defaults-file="$admin_file" --connect-timeout=20 "$@"
  else
    mariadb --connect-timeout=20 "$@"
  fi
}
query() { sql -N -B -e "$1"; }

# The tables an account's kind needs, each with its rights; the history's tables only where the
# database has them.
readonly operator_rights="spisok:SELECT,INSERT,UPDATE,DELETE kalvet_lasupdate:SELECT kalvet_saves:SELECT,INSERT,UPDATE
kalvet_history:SELECT kalvet_history_values:SELECT"
readonly viewer_rights="spisok:SELECT kalvet_lasupdate:SELECT kalvet_history:SELECT kalvet_history_values:SELECT"
readonly managed_tables="spisok kalvet_lasupdate kalvet_saves kalvet_history kalvet_history_values"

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

# The hosts NAME has accounts for, one a line.
hosts_of() {
  query "SELECT Host FROM mysql.user WHERE User = '$1' ORDER BY Host"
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

# The password's hash as the server keeps it for mysql_native_password: the server is told only
# the hash, so that no log of it can hold the password.
password_hash() {
  printf '%s' "$1" | openssl dgst -sha1 -binary | openssl dgst -sha1 -hex | awk '{ print "*" toupper($NF) }'
}

# True when the password is that of NAME@HOST.
password_matches() {
  local name=$1 host=$2 password=$3
  [ -n "$password" ] || return 1
  [ "$(query "SELECT COUNT(*) FROM mysql.user WHERE User = '$name' AND Host = '$host'
              AND authentication_string = '$(password_hash "$password")'")" = 1 ]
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
  local kind=$operator_rights described=operator password statements="" exists ssl_now
  [ "$view_only" = no ] || { kind=$viewer_rights; described=view-only; }
  exists=$(query "SELECT COUNT(*) FROM mysql.user WHERE User = '$name' AND Host = '$host'")
  if [ "$exists" = 0 ]; then
    password=$(new_password)
    statements="CREATE USER '$name'@'$host' IDENTIFIED BY PASSWORD '$(password_hash "$password")';"
  else
    password=$(password_in "$out")
    password_matches "$name" "$host" "$password" ||
      die "the account $name@$host exists, but $out does not hold its password; give it a new one with: accounts.sh password $name --settings $base --out $out"
  fi
  ssl_now=$(query "SELECT ssl_type FROM mysql.user WHERE User = '$name' AND Host = '$host'")
  if [ "$require_ssl" = yes ] && [ "$ssl_now" != ANY ]; then
    statements+=$'\n'"ALTER USER '$name'@'$host' REQUIRE SSL;"
  elif [ "$require_ssl" = no ] && [ -n "$ssl_now" ] && [ "$ssl_now" != NULL ]; then
    statements+=$'\n'"ALTER USER '$name'@'$host' REQUIRE NONE;"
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
  local found
  found=$(query "SELECT COUNT(*) FROM mysql.user WHERE User = '$name' AND Host = '$host'")
  [ "$found" = 1 ] || die "there is no account $name@$host"
  local password
  password=$(new_password)
  sql <<<"ALTER USER '$name'@'$host' IDENTIFIED BY PASSWORD '$(password_hash "$password")';"
  write_settings "$out" "$base" "$name" "$password"
  echo "gave $name@$host a new password"
}

list() {
  check_schema
  {
    printf 'ACCOUNT\tHOST\tKIND\tTLS\tSTATE\n'
    query "SELECT u.User, u.Host,
                  IF(FIND_IN_SET('Update', t.Table_priv), 'operator', 'view-only'),
                  IF(u.ssl_type = 'ANY', 'required', 'any'),
                  IF(JSON_VALUE(g.Priv, '\$.account_locked') = 1, 'locked', 'open')
           FROM mysql.user u
           JOIN mysql.tables_priv t ON t.User = u.User AND t.Host = u.Host
                AND t.Db = '$database' AND t.Table_name = 'spisok'
           JOIN mysql.global_priv g ON g.User = u.User AND g.Host = u.Host
           WHERE u.is_role = 'N'
           ORDER BY u.User, u.Host"
  } | awk -F'\t' '{ printf "%-24s %-20s %-10s %-9s %s\n", $1, $2, $3, $4, $5 }'
}

# The hosts of every account named NAME; dies when there is none.
existing_hosts() {
  check_name "$1"
  local hosts
  hosts=$(hosts_of "$1")
  [ -n "$hosts" ] || die "there is no account $1"
  echo "$hosts"
}

lock() {
  local name=$1 host
  for host in $(existing_hosts "$name"); do sql <<<"ALTER USER '$name'@'$host' ACCOUNT LOCK;"; done
  # A lock keeps out new logins only: the connections already open end now.
  end_connections "$name"
  echo "locked $name"
}

unlock() {
  local name=$1 host
  for host in $(existing_hosts "$name"); do sql <<<"ALTER USER '$name'@'$host' ACCOUNT UNLOCK;"; done
  echo "unlocked $name"
}

remove() {
  local name=$1 host
  check_name "$name"
  if [ -z "$(hosts_of "$name")" ]; then
    echo "there is no account $name: nothing to remove"
    return 0
  fi
  # Only the account goes: the register's rows and the history of its changes stay as they are.
  for host in $(hosts_of "$name"); do sql <<<"DROP USER '$name'@'$host';"; done
  end_connections "$name"
  echo "removed $name; the register and its history are kept"
}

case "$command" in
  create) create "$@" ;;
  password) new_password_for "$@" ;;
  list) [ $# -eq 0 ] || usage; list ;;
  lock | unlock | remove) [ $# -eq 1 ] || usage; "$command" "$1" ;;
  *) usage ;;
esac
