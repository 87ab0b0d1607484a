# Shared by the project's scripts (sourced, not run): running a command as root, installing
# missing Debian packages, free ports, waiting for a process, and the application's account.
# shellcheck shell=bash
# portable-sql: mariadb-only: its SQL makes the project's own MariaDB servers' database and account
# (dbserver.sh, cluster.sh); accounts.sh takes none of it.

# Runs a command as root: directly when the script runs as root, otherwise through sudo.
as_root() {
  if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi
}

# Installs those of the given Debian packages that are not installed yet. apt-get's output goes
# to standard error, so that scripts whose standard output is read stay clean.
install_missing_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing: ${missing[*]}" >&2
  as_root apt-get update -qq >&2
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# Prints a TCP port of 127.0.0.1 that nothing listens on. With a file, the ports handed out are
# noted there and not handed out again (for several servers started before any listens).
free_port() {
  local handed=${1:-} port
  for _ in $(seq 1 200); do
    port=$((20000 + RANDOM % 40000))
    if [ -n "$handed" ] && grep -qx "$port" "$handed" 2>/dev/null; then
      continue
    fi
    if ! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then
      [ -z "$handed" ] || echo "$port" >>"$handed"
      echo "$port"
      return 0
    fi
  done
  echo "no free port found" >&2
  return 1
}

# True when PID names a running database server. A process number read from a file may be stale
# (left by a server that ended, or from before a restart) and now belong to another process, and
# 0 would mean this whole process group: neither is ever signalled.
server_running() {
  local pid=$1
  [[ $pid =~ ^[1-9][0-9]*$ ]] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = mariadbd ]
}

# Waits up to 30 s for a database server's process to end, then kills it.
wait_until_ended() {
  local pid=$1
  for _ in $(seq 1 300); do
    server_running "$pid" || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

# Prints a new random password for the application's account (32 letters and digits).
new_password() {
  head -c 24 /dev/urandom | base64 | tr -d '/+='
}

# Prints the SQL that makes the application's database "orvik" (empty; load sql/schema.sql into it
# before app_account_sql, whose grants name its tables).
app_database_sql() {
  echo "CREATE DATABASE IF NOT EXISTS orvik CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_520_ci;"
}

# The tables of orvik the application's account may use, and how: it writes the register and its
# save marks, reads the release date, and reads the history of changes (and how many of its
# triggers there are), which it may never change (the server's triggers write it). The same grants
# as in the README.
app_table_grants() {
  cat <<'GRANTS'
SELECT, INSERT, UPDATE, DELETE ON orvik.spisok
SELECT ON orvik.kalvet_lasupdate
SELECT, INSERT, UPDATE ON orvik.kalvet_saves
SELECT ON orvik.kalvet_history
SELECT ON orvik.kalvet_history_values
SELECT ON orvik.kalvet_triggers
GRANTS
}

# Prints the SQL that makes the application's account orvik_user (by socket and by TCP on
# 127.0.0.1) with the given password and the table grants above; the schema must be loaded. With
# "--test", the account may also create and drop the test databases orvik_* (and do anything in
# them); "\_" keeps orvik itself out of that pattern.
app_account_sql() {
  local password=$1 test=${2:-} host grant
  for host in localhost 127.0.0.1; do
    echo "CREATE USER IF NOT EXISTS 'orvik_user'@'$host' IDENTIFIED BY '$password';"
    while read -r grant; do
      echo "GRANT $grant TO 'orvik_user'@'$host';"
    done < <(app_table_grants)
    if [ "$test" = --test ]; then
      echo "GRANT ALL PRIVILEGES ON \`orvik\\_%\`.* TO 'orvik_user'@'$host';"
    fi
  done
}
