#!/usr/bin/env bash
# A private MariaDB server on its own data directory, socket and free port.
#
#   dbserver.sh start DIR [--test] [--sql-mode MODE]
#                                    initialise (first time) and start the server; create the
#                                    database "orvik", the account "orvik_user" with a generated
#                                    password and the schema; write DIR/kalvet.cnf for it.
#                                    --test also lets the account create databases named orvik_*,
#                                    and makes the server speak TLS with a certificate of a test
#                                    authority made now (DIR/tls: ca.pem, and other-ca.pem of
#                                    another authority), with an account "orvik_tls" that logs in
#                                    only over TLS: DIR/kalvet-tls.cnf (over TCP, the authority
#                                    and the server's name checked). The certificate is issued
#                                    as for a server reached by its address, naming it
#                                    127.0.0.1 (an IP entry) and localhost (a DNS name) only;
#                                    the server also listens on 127.0.0.2, a name it does not
#                                    bear. --sql-mode: the server's global sql_mode (e.g. that
#                                    of MySQL 8.0, or '' as MySQL 5.5's), kept for every start.
#   dbserver.sh stop DIR             stop the server started in DIR, by its process id.
#   dbserver.sh restart DIR          stop it and start it again on the same socket and port.
#
# Only the user who starts the server administers it: its socket lies in a folder only that user
# may enter, and its superuser is that user's own account (root for root), which logs in through
# the socket by the system's word for who is connecting (unix_socket), never with a password and
# never over TCP. Over TCP (127.0.0.1) only "orvik_user" logs in, with its password.
# DIR/admin.cnf holds the administrator's settings for the mariadb client.
#
# DIR/server.env holds SOCKET, PORT and PID of the running server. KALVET_DB_BULK=1 starts it with
# a larger buffer pool and redo log, for registers of a million rows. A server whose folder holds
# the test certificates speaks TLS at every start.
# portable-sql: mariadb-only: it starts the project's own MariaDB servers and talks only to them.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/lib.sh
source "$here/lib.sh"
schema="$here/../sql/schema.sql"

usage() { echo "usage: $0 start|stop|restart DIR [--test] [--sql-mode MODE]" >&2; exit 2; }
[ $# -ge 2 ] || usage
cmd=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2
test_grants="" # --test, handed on to app_account_sql
while [ $# -gt 0 ]; do
  case "$1" in
    --test) test_grants=--test; shift ;;
    --sql-mode) [ $# -ge 2 ] || usage; printf '%s\n' "$2" >"$dir/sql_mode"; shift 2 ;;
    *) usage ;;
  esac
done

mariadbd_bin=$(command -v mariadbd || echo /usr/sbin/mariadbd)
# The server's administrator: the user running this script, logging in through the socket.
me=$(id -un)

admin() { mariadb --no-defaults --socket="$SOCKET" -u"$admin_user" "$@"; }
admin_user=$me

# A folder for the socket under /tmp (a socket path must stay short) that only this user may
# enter: whoever reaches the socket could try the accounts behind it.
socket_folder() {
  local folder
  if [ -n "${KEEP_SOCKET:-}" ]; then
    folder=$(dirname "$KEEP_SOCKET")
    if [ ! -e "$folder" ]; then
      mkdir -m 700 "$folder"
    fi
    if [ -L "$folder" ] || [ ! -d "$folder" ] || [ ! -O "$folder" ] || [ "$(stat -c %a "$folder")" != 700 ]; then
      echo "the socket folder $folder is not this user's own private folder" >&2
      return 1
    fi
    echo "$folder"
  else
    mktemp -d /tmp/kalvet-db-XXXXXX
  fi
}

# The test authority, a second one standing for a wrong authority, and the server's certificate,
# made once in DIR/tls with openssl. The certificate is the standard one for a server reached by
# its address: it names the server as the address 127.0.0.1 (an IP entry) and as localhost (a DNS
# name), and nothing else (its common name is no name of the server), so that any other name for
# the same server, such as 127.0.0.2, is a name it does not bear.
make_test_certificates() {
  local tls=$dir/tls
  [ -f "$tls/server.pem" ] && return 0
  mkdir -p "$tls"
  chmod 700 "$tls"
  (
    cd "$tls"
    umask 077
    for ca in ca other-ca; do
      openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=kalvet test $ca" \
        -keyout "$ca.key" -out "$ca.pem" 2>/dev/null
    done
    openssl req -newkey rsa:2048 -nodes -subj "/CN=kalvet test server" -keyout server.key -out server.csr 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
      -extfile server.ext -out server.pem 2>/dev/null
    rm -f server.csr server.ext ca.srl
    chmod 644 ca.pem other-ca.pem
  )
}

start() {
  if [ -f "$dir/server.env" ]; then
    # shellcheck disable=SC1091
    . "$dir/server.env"
    if server_running "$PID"; then
      echo "server already running in $dir (pid $PID)" >&2
      return 0
    fi
  fi

  local user_opt=()
  [ "$(id -u)" -eq 0 ] && user_opt=(--user=root)

  if [ ! -d "$dir/data/mysql" ]; then
    # A first attempt that fails half-way leaves a data directory that would fail again.
    local attempt
    for attempt in 1 2; do
      if mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$dir/data" \
           --auth-root-authentication-method=socket --auth-root-socket-user="$me" --skip-test-db \
           --innodb-log-file-size=8M \
           >"$dir/install.log" 2>&1; then
        break
      fi
      rm -rf "$dir/data"
      if [ "$attempt" = 2 ]; then
        cat "$dir/install.log" >&2
        return 1
      fi
    done
  fi

  [ "$test_grants" != --test ] || make_test_certificates
  local tls=() addresses=127.0.0.1 mode=()
  if [ -f "$dir/tls/server.pem" ]; then
    tls=(--ssl-ca="$dir/tls/ca.pem" --ssl-cert="$dir/tls/server.pem" --ssl-key="$dir/tls/server.key")
    addresses=127.0.0.1,127.0.0.2
  fi
  [ ! -f "$dir/sql_mode" ] || mode=(--sql-mode="$(cat "$dir/sql_mode")")

  local sizing=(--innodb-log-file-size=8M)
  if [ "${KALVET_DB_BULK:-0}" = 1 ]; then
    sizing=(--innodb-log-file-size=512M --innodb-buffer-pool-size=2G --innodb-flush-log-at-trx-commit=2
            --innodb-doublewrite=0 --innodb-autoinc-lock-mode=2)
  fi

  # Unix socket paths must stay short: keep them under /tmp. A port taken between the check and
  # the server's bind makes the server stop at once: try again on another.
  local tries=3 ready=no
  while [ "$tries" -gt 0 ] && [ "$ready" = no ]; do
    tries=$((tries - 1))
    local folder
    folder=$(socket_folder)
    SOCKET=${KEEP_SOCKET:-$folder/mysqld.sock}
    PORT=${KEEP_PORT:-$(free_port)}
    "$mariadbd_bin" --no-defaults "${user_opt[@]}" --datadir="$dir/data" --socket="$SOCKET" \
      --port="$PORT" --bind-address="$addresses" --pid-file="$dir/mariadbd.pid" \
      --log-error="$dir/error.log" "${sizing[@]}" "${tls[@]}" "${mode[@]}" --local-infile=1 \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_520_ci &
    PID=$!
    printf 'SOCKET=%s\nPORT=%s\nPID=%s\n' "$SOCKET" "$PORT" "$PID" >"$dir/server.env"

    for _ in $(seq 1 300); do
      if mariadb-admin --no-defaults --socket="$SOCKET" -u"$me" ping >/dev/null 2>&1; then
        ready=yes
        break
      fi
      kill -0 "$PID" 2>/dev/null || break
      sleep 0.1
    done
    if [ "$ready" = no ] && [ -z "${KEEP_SOCKET:-}" ]; then
      kill "$PID" 2>/dev/null || true
      rm -f "$SOCKET"
      rmdir "$folder" 2>/dev/null || true
    fi
  done
  if [ "$ready" = no ]; then
    echo "the database server did not start; see $dir/error.log" >&2
    tail -n 20 "$dir/error.log" >&2 || true
    kill "$PID" 2>/dev/null || true
    return 1
  fi

  # A data directory made by an earlier version of this script has a root without a password, over
  # TCP too: log in as that root once and take it away below.
  if ! admin -e "select 1" >/dev/null 2>&1; then
    admin_user=root
  fi
  local superuser=""
  [ "$me" = root ] || superuser="CREATE USER IF NOT EXISTS '$me'@'localhost' IDENTIFIED VIA unix_socket;
GRANT ALL PRIVILEGES ON *.* TO '$me'@'localhost' WITH GRANT OPTION;"
  admin <<SQL
$superuser
ALTER USER 'root'@'localhost' IDENTIFIED VIA unix_socket;
SQL
  admin -N -e "SELECT CONCAT('DROP USER ', QUOTE(User), '@', QUOTE(Host), ';') FROM mysql.global_priv
               WHERE User = 'root' AND Host <> 'localhost'" | admin
  admin_user=$me

  local password
  if [ -f "$dir/kalvet.cnf" ] && grep -q '^password=' "$dir/kalvet.cnf"; then
    password=$(sed -n 's/^password=//p' "$dir/kalvet.cnf")
  else
    password=$(new_password)
  fi

  # The account's grants name the schema's tables: the schema comes first.
  app_database_sql | admin
  admin orvik <"$schema"
  app_account_sql "$password" "$test_grants" | admin

  umask 077
  cat >"$dir/kalvet.cnf" <<CNF
# Connection settings of the private database server in this folder.
[client]
host=localhost
socket=$SOCKET
port=$PORT
user=orvik_user
password=$password

[kalvet]
database=orvik
default-character-set=utf8mb4
CNF
  # DIR/kalvet-tcp.cnf: the same settings over TCP on 127.0.0.1, for programs that cannot use
  # the socket (the Windows build under Wine).
  grep -v '^socket=' "$dir/kalvet.cnf" | sed 's/^host=localhost$/host=127.0.0.1/' >"$dir/kalvet-tcp.cnf"
  # The administrator's settings, for tools that create test databases and load data: through
  # the socket, as this user.
  cat >"$dir/admin.cnf" <<CNF
[client]
socket=$SOCKET
user=$me
CNF
  [ ! -f "$dir/tls/server.pem" ] || tls_account
}

# The account orvik_tls (over TCP on 127.0.0.1 and through the socket), which the server admits
# only over TLS, with the test databases' rights, and DIR/kalvet-tls.cnf: over TCP, the test authority, the server's name checked.
tls_account() {
  local password
  if [ -f "$dir/kalvet-tls.cnf" ] && grep -q '^password=' "$dir/kalvet-tls.cnf"; then
    password=$(sed -n 's/^password=//p' "$dir/kalvet-tls.cnf")
  else
    password=$(new_password)
  fi
  local host
  for host in 127.0.0.1 localhost; do
    admin <<SQL
CREATE USER IF NOT EXISTS 'orvik_tls'@'$host' IDENTIFIED BY '$password' REQUIRE SSL;
GRANT SELECT, INSERT, UPDATE, DELETE ON \`orvik%\`.* TO 'orvik_tls'@'$host';
SQL
  done
  cat >"$dir/kalvet-tls.cnf" <<CNF
# The private database server in this folder over TLS, checked against the test authority.
[client]
host=127.0.0.1
port=$PORT
user=orvik_tls
password=$password
ssl-ca=$dir/tls/ca.pem
ssl-verify-server-cert=1

[kalvet]
database=orvik
default-character-set=utf8mb4
CNF
}

stop() {
  [ -f "$dir/server.env" ] || return 0
  # shellcheck disable=SC1091
  . "$dir/server.env"
  if server_running "$PID"; then
    mariadb-admin --no-defaults --socket="$SOCKET" -u"$me" shutdown >/dev/null 2>&1 || kill "$PID" 2>/dev/null || true
    wait_until_ended "$PID"
  fi
  rm -f "$dir/server.env" "$SOCKET"
  # The socket's own folder goes too, unless the server starts again on the same socket.
  local folder
  folder=$(dirname "$SOCKET")
  if [ -z "${KEEP_SOCKET:-}" ] && [[ "$folder" == /tmp/kalvet-db-* ]]; then
    rmdir "$folder" 2>/dev/null || true
  fi
}

restart() {
  # shellcheck disable=SC1091
  . "$dir/server.env"
  KEEP_SOCKET=$SOCKET KEEP_PORT=$PORT
  stop
  start
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  restart) restart ;;
  *) usage ;;
esac
