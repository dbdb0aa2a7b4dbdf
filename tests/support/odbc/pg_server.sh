#!/usr/bin/env bash
# The tests' own PostgreSQL 15: started on a free loopback port as the
# postgres user (it refuses root), in a fresh folder under /tmp that the
# user can reach (the build tree may lie where it cannot), and removed again
# at the end. The state file in the build tree says where it runs:
#   PG_DIR=<folder> PG_PORT=<port> PG_USER=<login> PG_DB=<database>
#
# Usage: pg_server.sh STATE start [ODBCINI]|stop|sql DB STATEMENT
#                     |halt|resume|freeze|thaw|drop|undrop DONE
#   start   a new cluster and its databases (an old one of STATE removed
#           first); with ODBCINI, writes there the DSN "names" for it
#   halt    stops the server in immediate mode (a crash, as far as clients see)
#   resume  starts the halted server again on the same port
#   freeze  stops every process of the server with SIGSTOP: it holds its
#           connections and answers nothing
#   thaw    lets them run on (SIGCONT)
#   drop    drops every packet to and from the server's port, by an
#           nftables table of this script's own (named for the port)
#   undrop  removes that table
#   stop    stops it and removes its folder and STATE (and its table)
#   sql     runs a statement in database DB, printing rows unaligned
# halt and resume are run by the test programs under Wine, which cannot
# wait for a Unix process: they write their exit status to the file DONE.
set -euo pipefail
state=$1
action=$2
bin=/usr/lib/postgresql/15/bin
login=qarnith
databases=(names other shared)

as_postgres() {
  if [[ $(id -un) == postgres ]]; then
    "$@"
  else
    runuser -u postgres -- "$@"
  fi
}

load_state() {
  [[ -f $state ]] || { echo "pg_server: no server recorded in $state" >&2; exit 1; }
  # shellcheck disable=SC1090
  source "$state"
}

free_port() {
  python3 - <<'EOF'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
EOF
}

server_start() {
  as_postgres "$bin/pg_ctl" -D "$PG_DIR/data" -w -t 30 -l "$PG_DIR/server.log" \
    -o "-p $PG_PORT -k $PG_DIR -c listen_addresses=127.0.0.1" start >/dev/null
}

# The server's processes: the postmaster of its pid file and its children.
server_pids() {
  local main
  main=$(head -1 "$PG_DIR/data/postmaster.pid")
  echo "$main"
  ps -o pid= --ppid "$main"
}

drop_table() {
  echo "qarnith_pg_$PG_PORT"
}

remove() {
  if [[ -f $state ]]; then
    source "$state"
    nft delete table inet "$(drop_table)" 2>/dev/null || true
    if [[ -n ${PG_DIR:-} && -f $PG_DIR/data/postmaster.pid ]]; then
      # shellcheck disable=SC2046
      kill -CONT $(server_pids) 2>/dev/null || true
    fi
    if [[ -n ${PG_DIR:-} && -d $PG_DIR/data ]]; then
      as_postgres "$bin/pg_ctl" -D "$PG_DIR/data" -m immediate stop >/dev/null 2>&1 || true
    fi
    # Only a folder this script made: under /tmp, with its mark.
    if [[ -n ${PG_DIR:-} && $PG_DIR == /tmp/qarnith-pg.* && -f $PG_DIR/.qarnith-pg ]]; then
      rm -rf "$PG_DIR"
    fi
    rm -f "$state"
  fi
}

case $action in
start)
  remove
  mkdir -p "$(dirname "$state")"
  PG_DIR=$(mktemp -d /tmp/qarnith-pg.XXXXXX)
  touch "$PG_DIR/.qarnith-pg"
  chmod 755 "$PG_DIR"
  chown postgres "$PG_DIR" 2>/dev/null || true
  as_postgres "$bin/initdb" -D "$PG_DIR/data" -A trust -U "$login" -E UTF8 --no-locale >"$PG_DIR/initdb.log"
  # Another test run may take the port between the look and the start.
  for attempt in 1 2 3 4 5; do
    PG_PORT=$(free_port)
    if server_start; then break; fi
    [[ $attempt == 5 ]] && { cat "$PG_DIR/server.log" >&2; exit 1; }
  done
  for db in "${databases[@]}"; do
    as_postgres "$bin/psql" -q -h 127.0.0.1 -p "$PG_PORT" -U "$login" -d postgres -c "create database $db" >/dev/null
  done
  # A login with a password, for the wrong-password test (trust would let
  # any password in): md5 for it alone over TCP.
  as_postgres "$bin/psql" -q -h 127.0.0.1 -p "$PG_PORT" -U "$login" -d postgres \
    -c "create role keyed login password 'right-secret'; grant all on database names to keyed" >/dev/null
  as_postgres "$bin/psql" -q -h 127.0.0.1 -p "$PG_PORT" -U "$login" -d names \
    -c "grant all on schema public to keyed" >/dev/null
  # A login that may connect but not create tables (PostgreSQL 15 grants
  # no CREATE on the public schema to others).
  as_postgres "$bin/psql" -q -h 127.0.0.1 -p "$PG_PORT" -U "$login" -d postgres -c "create role reader login" >/dev/null
  # A database of the password login's own, where it may make the tables.
  as_postgres "$bin/psql" -q -h 127.0.0.1 -p "$PG_PORT" -U "$login" -d postgres \
    -c "create database component owner keyed" >/dev/null
  { echo "host all keyed 127.0.0.1/32 scram-sha-256"; cat "$PG_DIR/data/pg_hba.conf"; } >"$PG_DIR/hba.new"
  chown postgres "$PG_DIR/hba.new" 2>/dev/null || true
  as_postgres cp "$PG_DIR/hba.new" "$PG_DIR/data/pg_hba.conf"
  as_postgres "$bin/pg_ctl" -D "$PG_DIR/data" reload >/dev/null
  printf 'PG_DIR=%s\nPG_PORT=%s\nPG_USER=%s\nPG_DB=%s\n' "$PG_DIR" "$PG_PORT" "$login" "${databases[0]}" >"$state"
  if [[ -n ${3:-} ]]; then
    printf '[names]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=%s\nDatabase=%s\nUserName=%s\n' \
      "$PG_PORT" "${databases[0]}" "$login" >"$3"
  fi
  echo "pg_server: PostgreSQL on 127.0.0.1:$PG_PORT in $PG_DIR"
  ;;
halt | resume | freeze | thaw | drop | undrop)
  done=${3:?a file for the exit status}
  load_state
  # No stream of the Windows program that started it is kept open.
  exec </dev/null >>"$PG_DIR/control.log" 2>&1
  rc=0
  case $action in
  halt) as_postgres "$bin/pg_ctl" -D "$PG_DIR/data" -w -m immediate stop || rc=$? ;;
  resume) server_start || rc=$? ;;
  # shellcheck disable=SC2046
  freeze) kill -STOP $(server_pids) || rc=$? ;;
  # shellcheck disable=SC2046
  thaw) kill -CONT $(server_pids) || rc=$? ;;
  drop)
    nft -f - <<EOF_NFT || rc=$?
table inet $(drop_table) {
  chain out {
    type filter hook output priority 0; policy accept;
    ip daddr 127.0.0.1 tcp dport $PG_PORT drop
    ip saddr 127.0.0.1 tcp sport $PG_PORT drop
  }
}
EOF_NFT
    ;;
  undrop) nft delete table inet "$(drop_table)" || rc=$? ;;
  esac
  echo "$rc" >"$done.new"
  mv "$done.new" "$done"
  ;;
stop)
  remove
  ;;
sql)
  load_state
  as_postgres "$bin/psql" -X -q -At -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$PG_PORT" -U "$PG_USER" -d "$3" -c "$4"
  ;;
*)
  echo "pg_server: unknown action $action" >&2
  exit 2
  ;;
esac
