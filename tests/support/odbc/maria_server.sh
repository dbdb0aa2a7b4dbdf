#!/usr/bin/env bash
# The tests' own MariaDB: started on a free loopback port as the mysql
# user, in a fresh folder under /tmp, and removed again at the end. The
# state file says where it runs:
#   MARIA_DIR=<folder> MARIA_PORT=<port> MARIA_USER=<login> MARIA_PASSWORD=<its password> MARIA_DB=<database>
#
# Usage: maria_server.sh STATE start|stop|sql STATEMENT
set -euo pipefail
state=$1
action=$2
login=qarnith
secret=maria-Sec
database=names

as_mysql() {
  if [[ $(id -un) == mysql ]]; then
    "$@"
  else
    runuser -u mysql -- "$@"
  fi
}

free_port() {
  python3 - <<'PY'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
PY
}

client() {
  mariadb --no-defaults --socket="$MARIA_DIR/socket" -uroot "$@"
}

remove() {
  if [[ -f $state ]]; then
    source "$state"
    if [[ -n ${MARIA_DIR:-} && -f $MARIA_DIR/server.pid ]]; then
      kill "$(cat "$MARIA_DIR/server.pid")" 2>/dev/null || true
      for _ in $(seq 50); do
        [[ -f $MARIA_DIR/server.pid ]] || break
        sleep 0.1
      done
    fi
    # Only a folder this script made: under /tmp, with its mark.
    if [[ -n ${MARIA_DIR:-} && $MARIA_DIR == /tmp/qarnith-maria.* && -f $MARIA_DIR/.qarnith-maria ]]; then
      rm -rf "$MARIA_DIR"
    fi
    rm -f "$state"
  fi
}

case $action in
start)
  remove
  mkdir -p "$(dirname "$state")"
  MARIA_DIR=$(mktemp -d /tmp/qarnith-maria.XXXXXX)
  touch "$MARIA_DIR/.qarnith-maria"
  chmod 755 "$MARIA_DIR"
  chown mysql "$MARIA_DIR" 2>/dev/null || true
  as_mysql mariadb-install-db --no-defaults --datadir="$MARIA_DIR/data" --skip-test-db \
    --auth-root-authentication-method=socket >"$MARIA_DIR/install.log" 2>&1
  for attempt in 1 2 3 4 5; do
    MARIA_PORT=$(free_port)
    as_mysql mariadbd --no-defaults --datadir="$MARIA_DIR/data" --socket="$MARIA_DIR/socket" \
      --port="$MARIA_PORT" --bind-address=127.0.0.1 --pid-file="$MARIA_DIR/server.pid" \
      --log-error="$MARIA_DIR/server.log" </dev/null >/dev/null 2>&1 &
    up=0
    for _ in $(seq 100); do
      if client -e "select 1" >/dev/null 2>&1; then up=1; break; fi
      sleep 0.1
    done
    [[ $up == 1 ]] && break
    [[ $attempt == 5 ]] && { cat "$MARIA_DIR/server.log" >&2; exit 1; }
  done
  client -e "CREATE DATABASE $database; CREATE DATABASE other;
    CREATE USER '$login'@'127.0.0.1' IDENTIFIED BY '$secret';
    GRANT ALL ON $database.* TO '$login'@'127.0.0.1';
    CREATE USER 'reader'@'127.0.0.1' IDENTIFIED BY '$secret';
    GRANT SELECT ON other.* TO 'reader'@'127.0.0.1';"
  printf 'MARIA_DIR=%s\nMARIA_PORT=%s\nMARIA_USER=%s\nMARIA_PASSWORD=%s\nMARIA_DB=%s\n' \
    "$MARIA_DIR" "$MARIA_PORT" "$login" "$secret" "$database" >"$state"
  echo "maria_server: MariaDB on 127.0.0.1:$MARIA_PORT in $MARIA_DIR"
  ;;
stop)
  remove
  ;;
sql)
  source "$state"
  client -N -B "$database" -e "$3"
  ;;
*)
  echo "maria_server: unknown action $action" >&2
  exit 2
  ;;
esac
