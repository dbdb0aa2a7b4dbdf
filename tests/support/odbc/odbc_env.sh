#!/usr/bin/env bash
# Runs a test program under Wine with the build tree's ODBC lists (drivers
# in ODBCSYSINI, DSNs in ODBCINI), so nothing in /etc is read or touched,
# and with the state file of the tests' PostgreSQL.
# Usage: odbc_env.sh ODBC-DIR program [args...]
set -e
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dir=$1
shift
export ODBCSYSINI=$dir ODBCINI=$dir/odbc.ini QARNITH_PG_STATE=$dir/pg.state QARNITH_PG_SCRIPT=$here/pg_server.sh \
  QARNITH_MARIA_STATE=$dir/maria.state
exec "$here/../../../tools/wine-run.sh" "$@"
