#!/usr/bin/env bash
# A private three-node MariaDB Galera cluster on 127.0.0.1: each node a mariadbd of its own with
# its own data directory, socket, SQL port and Galera ports, all under DIR and on loopback only.
#
#   cluster.sh start DIR [--test]   start the three nodes (the first starts the cluster, the others
#                                   join one at a time by an rsync state transfer); create the
#                                   database "orvik", the account "orvik_user" with a generated
#                                   password and the schema; write DIR/kalvet.cnf listing the three
#                                   nodes, DIR/nodeN.cnf naming one node each and DIR/admin.cnf
#                                   (the database's root account through node 1's socket). --test
#                                   also lets the account create databases named orvik_*.
#   cluster.sh stop DIR             stop every node.
#   cluster.sh kill DIR N           kill node N (SIGKILL), as a crash would.
#   cluster.sh rejoin DIR N         start a killed node N again (it recovers its position and
#                                   catches up); or, when it runs cut off, connect it again.
#   cluster.sh isolate DIR N        cut node N off from the others without stopping it: it stays
#                                   up, answers, and refuses work as a node outside the majority.
#   cluster.sh pause DIR N SECONDS  hold node N's applying of the others' commits for SECONDS, as a
#                                   busy node lags behind (returns once it is held).
#   cluster.sh wait DIR             wait until all three nodes are synced.
#
# DIR/cluster.env holds the ports, sockets and process ids. The nodes run as the caller, or as the
# user "mysql" when the caller is root (the rsync transfer cannot write a root-owned data
# directory). The database's root account is reached only through a node's socket, by the user
# who started the cluster.
# portable-sql: mariadb-only: it starts the project's own MariaDB servers and talks only to them.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/lib.sh
source "$here/lib.sh"
schema="$here/../sql/schema.sql"
provider=/usr/lib/galera/libgalera_smm.so
mariadbd_bin=$(command -v mariadbd || echo /usr/sbin/mariadbd)

usage() {
  echo "usage: $0 start DIR [--test] | stop DIR | kill|rejoin|isolate DIR N | pause DIR N SECONDS | wait DIR" >&2
  exit 2
}
[ $# -ge 2 ] || usage
cmd=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
node_arg=${3:-}

if [ "$(id -u)" -eq 0 ]; then
  run_as=mysql
  admin_user=root
else
  run_as=$(id -un)
  admin_user=$run_as
fi

load_env() {
  [ -f "$dir/cluster.env" ] || { echo "no cluster in $dir" >&2; exit 1; }
  # shellcheck disable=SC1091
  . "$dir/cluster.env"
}

node_var() { # node_var NAME N: the value of NAME_N from cluster.env
  local name="${1}_$2"
  echo "${!name}"
}

admin() { # admin N [mariadb arguments...]: the database's root account on node N, by its socket
  local n=$1
  shift
  mariadb --no-defaults --socket="$(node_var SOCKET "$n")" -u"$admin_user" "$@"
}

status_of() { # status_of N VARIABLE: a status variable of node N, empty when it does not answer
  admin "$1" -N -B -e "SHOW STATUS LIKE '$2'" 2>/dev/null | awk '{print $2}'
}

wait_synced() { # wait_synced N SIZE SECONDS: until node N is synced in a cluster of SIZE nodes
  local n=$1 size=$2 seconds=$3 waited=0 state
  while [ "$waited" -lt $((seconds * 10)) ]; do
    # In the order of their names: wsrep_cluster_size, wsrep_local_state_comment, wsrep_ready.
    state=$(admin "$n" -N -B -e "SHOW STATUS WHERE Variable_name IN
              ('wsrep_cluster_size', 'wsrep_local_state_comment', 'wsrep_ready')" 2>/dev/null \
      | sort | awk '{printf "%s ", $2}') || true
    [ "$state" = "$size Synced ON " ] && return 0
    if ! server_running "$(node_var PID "$n")"; then
      echo "node $n stopped while starting; see $dir/node$n/error.log" >&2
      tail -n 30 "$dir/node$n/error.log" >&2 || true
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  echo "node $n was not synced after $seconds s; see $dir/node$n/error.log" >&2
  tail -n 30 "$dir/node$n/error.log" >&2 || true
  return 1
}

write_node_config() { # write_node_config N
  local n=$1
  cat >"$dir/node$n/my.cnf" <<CNF
[mysqld]
user=$run_as
datadir=$dir/node$n/data
socket=$(node_var SOCKET "$n")
port=$(node_var PORT "$n")
bind-address=127.0.0.1
pid-file=$dir/node$n/mariadbd.pid
log-error=$dir/node$n/error.log
innodb-log-file-size=8M
character-set-server=utf8mb4
collation-server=utf8mb4_unicode_520_ci
binlog-format=ROW
default-storage-engine=InnoDB
innodb-autoinc-lock-mode=2
# The account may create triggers although the cluster keeps a binary log (the tests use one).
log-bin-trust-function-creators=1
# Demo and benchmark rows are loaded from a file by the administrator (scripts/load-demo-data.sh).
local-infile=1
wsrep-on=ON
wsrep-provider=$provider
wsrep-cluster-name=kalvet
wsrep-cluster-address=gcomm://127.0.0.1:$GROUP_1,127.0.0.1:$GROUP_2,127.0.0.1:$GROUP_3
wsrep-node-name=node$n
wsrep-node-address=127.0.0.1
wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$(node_var GROUP "$n");ist.recv_addr=127.0.0.1:$(node_var IST "$n")"
wsrep-sst-method=rsync
wsrep-sst-receive-address=127.0.0.1:$(node_var SST "$n")
CNF
}

start_node() { # start_node N [mariadbd options...]
  local n=$1
  shift
  "$mariadbd_bin" --defaults-file="$dir/node$n/my.cnf" "$@" >>"$dir/node$n.out" 2>&1 &
  local pid=$!
  sed -i "/^PID_$n=/d" "$dir/cluster.env"
  echo "PID_$n=$pid" >>"$dir/cluster.env"
  load_env
}

start() {
  if [ -f "$dir/cluster.env" ]; then
    load_env
    local running=0 n
    for n in 1 2 3; do server_running "$(node_var PID "$n")" && running=$((running + 1)); done
    if [ "$running" -eq 3 ]; then
      echo "cluster already running in $dir" >&2
      return 0
    fi
    stop
  fi
  rm -rf "$dir"/node? "$dir/cluster.env" "$dir/ports"
  # The nodes' own user must enter the folder; nobody else may.
  chmod 700 "$dir"
  [ "$run_as" = "$(id -un)" ] || chown "$run_as" "$dir"

  local sockets
  sockets=$(mktemp -d /tmp/kalvet-cluster-XXXXXX)
  chmod 700 "$sockets"
  [ "$run_as" = "$(id -un)" ] || chown "$run_as" "$sockets"
  {
    echo "SOCKETS=$sockets"
    local n
    for n in 1 2 3; do
      echo "PORT_$n=$(free_port "$dir/ports")"
      echo "GROUP_$n=$(free_port "$dir/ports")"
      echo "IST_$n=$(free_port "$dir/ports")"
      echo "SST_$n=$(free_port "$dir/ports")"
      echo "SOCKET_$n=$sockets/node$n.sock"
      echo "PID_$n=0"
    done
  } >"$dir/cluster.env"
  load_env

  for n in 1 2 3; do
    mkdir -p "$dir/node$n/data"
    write_node_config "$n"
    [ "$run_as" = "$(id -un)" ] || chown -R "$run_as" "$dir/node$n"
  done
  # Only the first node is initialised: the others receive its data when they join.
  local install_user=()
  [ "$(id -u)" -eq 0 ] && install_user=(--user="$run_as")
  mariadb-install-db --no-defaults "${install_user[@]}" --datadir="$dir/node1/data" \
    --auth-root-authentication-method=socket --auth-root-socket-user="$admin_user" \
    --skip-test-db --innodb-log-file-size=8M >"$dir/install.log" 2>&1 || {
    cat "$dir/install.log" >&2
    return 1
  }

  start_node 1 --wsrep-new-cluster
  wait_synced 1 1 120
  local password
  password=$(new_password)
  # The account's grants name the schema's tables: the schema comes first.
  app_database_sql | admin 1
  admin 1 orvik <"$schema"
  app_account_sql "$password" "${node_arg:-}" | admin 1

  # One at a time: a state transfer locks its donor.
  start_node 2
  wait_synced 2 2 300
  start_node 3
  wait_synced 3 3 300

  umask 077
  local hosts="127.0.0.1:$PORT_1,127.0.0.1:$PORT_2,127.0.0.1:$PORT_3"
  write_settings "$dir/kalvet.cnf" "host=$hosts" "$password"
  for n in 1 2 3; do
    write_settings "$dir/node$n.cnf" "host=127.0.0.1"$'\n'"port=$(node_var PORT "$n")" "$password"
  done
  # The database's root account through node 1's socket, for the scripts that load rows.
  printf '[client]\nsocket=%s\nuser=%s\n' "$SOCKET_1" "$admin_user" >"$dir/admin.cnf"
  echo "three nodes synced in $dir: $hosts" >&2
}

write_settings() { # write_settings FILE SERVER-LINES PASSWORD
  cat >"$1" <<CNF
# Connection settings of the private database cluster in this folder.
[client]
$2
user=orvik_user
password=$3

[kalvet]
database=orvik
default-character-set=utf8mb4
CNF
}

stop() {
  [ -f "$dir/cluster.env" ] || return 0
  load_env
  local n pid
  for n in 3 2 1; do
    pid=$(node_var PID "$n")
    server_running "$pid" || continue
    admin "$n" -e "SHUTDOWN" >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
  done
  for n in 1 2 3; do
    wait_until_ended "$(node_var PID "$n")"
  done
  rm -rf "$SOCKETS"
  rm -f "$dir/cluster.env" "$dir/ports"
}

node_number() {
  case "$node_arg" in
    1 | 2 | 3) echo "$node_arg" ;;
    *) usage ;;
  esac
}

kill_node() {
  load_env
  local n pid
  n=$(node_number)
  pid=$(node_var PID "$n")
  server_running "$pid" || return 0
  kill -9 "$pid" 2>/dev/null || true
  wait_until_ended "$pid"
}

rejoin() {
  load_env
  local n pid position
  n=$(node_number)
  pid=$(node_var PID "$n")
  if server_running "$pid"; then
    admin "$n" -e "SET GLOBAL wsrep_provider_options='gmcast.isolate=0'"
  else
    # After a crash the node first recovers the position it reached, then catches up from it.
    "$mariadbd_bin" --defaults-file="$dir/node$n/my.cnf" --wsrep-recover --log-error="$dir/node$n/recover.log" \
      >/dev/null 2>&1 || true
    position=$(sed -n 's/.*WSREP: Recovered position: *\([^ ]*\).*/\1/p' "$dir/node$n/recover.log" | tail -1)
    if [ -n "$position" ]; then
      start_node "$n" --wsrep-start-position="$position"
    else
      start_node "$n"
    fi
  fi
  wait_synced "$n" 3 300
}

isolate() {
  load_env
  local n
  n=$(node_number)
  admin "$n" -e "SET GLOBAL wsrep_provider_options='gmcast.isolate=1'"
  # Until it knows itself outside the majority.
  for _ in $(seq 1 300); do
    [ "$(status_of "$n" wsrep_ready)" = OFF ] && return 0
    sleep 0.1
  done
  echo "node $n still took work 30 s after it was cut off" >&2
  return 1
}

pause() {
  load_env
  local n seconds=${4:-}
  n=$(node_number)
  case "$seconds" in '' | *[!0-9]*) usage ;; esac
  # A global read lock holds the node's applying and takes it out of the cluster's flow control
  # (desynced) until it is released.
  admin "$n" -e "FLUSH TABLES WITH READ LOCK; DO SLEEP($seconds); UNLOCK TABLES" >/dev/null 2>&1 &
  for _ in $(seq 1 100); do
    [ "$(status_of "$n" wsrep_local_state_comment)" = Synced ] || return 0
    sleep 0.05
  done
  echo "node $n was not held after 5 s" >&2
  return 1
}

wait_all() {
  load_env
  local n
  for n in 1 2 3; do wait_synced "$n" 3 300; done
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  kill) kill_node ;;
  rejoin) rejoin ;;
  isolate) isolate ;;
  pause) pause "$@" ;;
  wait) wait_all ;;
  *) usage ;;
esac
