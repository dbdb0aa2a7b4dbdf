#!/usr/bin/env bash
# A replicated pair of the tests' own: a PostgreSQL 15 primary and a
# streaming standby on two loopback ports, the commit waiting for the
# standby (synchronous replication), as the postgres user in a fresh folder
# under /tmp. The state file says where they run:
#   PAIR_DIR=<folder> PAIR_PRIMARY=<port> PAIR_STANDBY=<port> PAIR_USER=<login>
#
# Usage: pg_pair.sh STATE start|stop|failover|sql PORT STATEMENT
#   failover  stops the primary in immediate mode and promotes the standby
set -euo pipefail
state=$1
action=$2
bin=/usr/lib/postgresql/15/bin
login=qarnith

as_postgres() {
  if [[ $(id -un) == postgres ]]; then "$@"; else runuser -u postgres -- "$@"; fi
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

sql() {
  as_postgres "$bin/psql" -X -q -At -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$1" -U "$login" -d "${3:-names}" -c "$2"
}

remove() {
  [[ -f $state ]] || return 0
  source "$state"
  for node in primary standby; do
    [[ -d $PAIR_DIR/$node ]] && as_postgres "$bin/pg_ctl" -D "$PAIR_DIR/$node" -m immediate stop >/dev/null 2>&1 || true
  done
  if [[ $PAIR_DIR == /tmp/qarnith-pair.* && -f $PAIR_DIR/.qarnith-pair ]]; then rm -rf "$PAIR_DIR"; fi
  rm -f "$state"
}

case $action in
start)
  remove
  mkdir -p "$(dirname "$state")"
  PAIR_DIR=$(mktemp -d /tmp/qarnith-pair.XXXXXX)
  touch "$PAIR_DIR/.qarnith-pair"
  chmod 755 "$PAIR_DIR"
  chown postgres "$PAIR_DIR"
  PAIR_PRIMARY=$(free_port)
  PAIR_STANDBY=$(free_port)
  as_postgres "$bin/initdb" -D "$PAIR_DIR/primary" -A trust -U "$login" -E UTF8 --no-locale >"$PAIR_DIR/initdb.log"
  # The standby's name is waited for by the primary's commits; given on the
  # command line, so that the standby's copy of the configuration lacks it.
  as_postgres "$bin/pg_ctl" -D "$PAIR_DIR/primary" -w -t 30 -l "$PAIR_DIR/primary.log" \
    -o "-p $PAIR_PRIMARY -k $PAIR_DIR -c listen_addresses=127.0.0.1 -c synchronous_standby_names=standby1" start >/dev/null
  as_postgres "$bin/pg_basebackup" -h 127.0.0.1 -p "$PAIR_PRIMARY" -U "$login" -D "$PAIR_DIR/standby" -R -X stream
  as_postgres "$bin/pg_ctl" -D "$PAIR_DIR/standby" -w -t 30 -l "$PAIR_DIR/standby.log" \
    -o "-p $PAIR_STANDBY -k $PAIR_DIR -c listen_addresses=127.0.0.1 -c cluster_name=standby1" start >/dev/null
  for _ in $(seq 100); do
    [[ $(sql "$PAIR_PRIMARY" "SELECT count(*) FROM pg_stat_replication WHERE sync_state = 'sync'" postgres) == 1 ]] && break
    sleep 0.1
  done
  sql "$PAIR_PRIMARY" "CREATE DATABASE names" postgres
  printf 'PAIR_DIR=%s\nPAIR_PRIMARY=%s\nPAIR_STANDBY=%s\nPAIR_USER=%s\n' \
    "$PAIR_DIR" "$PAIR_PRIMARY" "$PAIR_STANDBY" "$login" >"$state"
  echo "pg_pair: primary on $PAIR_PRIMARY, synchronous standby on $PAIR_STANDBY, in $PAIR_DIR"
  ;;
failover)
  source "$state"
  as_postgres "$bin/pg_ctl" -D "$PAIR_DIR/primary" -w -m immediate stop >/dev/null
  as_postgres "$bin/pg_ctl" -D "$PAIR_DIR/standby" -w promote >/dev/null
  ;;
stop)
  remove
  ;;
sql)
  source "$state"
  sql "$3" "$4"
  ;;
*)
  echo "pg_pair: unknown action $action" >&2
  exit 2
  ;;
esac
