#!/usr/bin/env bash
# The components benchmark: dbnames.exe with the real components, timed
# from outside as a user runs it.
#
#   bench/components.sh [build-dir] [--app DIR] [--runs N] [--header] [--bind-only]
#
# - `dbnames add` and `dbnames list` on stores of 10, 1,000, 10,000 and
#   100,000 names, each run on a fresh copy of its store, the sizes taken in
#   turn within every round so that they are measured side by side;
# - the first call's bind with 0, 100 and 1,000 unrelated DLLs (copies of
#   one system DLL of the prefix) in a MORVANE_PATH folder searched before
#   the component's: `dbnames count`, and the same less `dbnames --help`
#   (the process without a bind), which is the bind's own share.
#   The same binds again under a trust policy (MORVANE_TRUST naming the
#   signer of a signed copy of the component), side by side in each round,
#   when the tests' signature_tool.exe is built and openssl and
#   osslsigncode are there.
#
# Prints markdown table rows on stdout: | what | median ms | min ms | runs |
# (--header adds the header row; --bind-only measures the binds alone). Scratch files stay in
# <build-dir>/bench/components. Not a test: the figures depend on the machine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The opening comment is the usage.
usage() { sed -n '2,/^set -euo/{/^#/{s/^# \{0,1\}//;p}}' "${BASH_SOURCE[0]}"; }
refuse() { echo "components.sh: $1 (bench/components.sh --help)" >&2; exit 2; }
build=$root/build
if [[ $# -gt 0 && $1 != -* ]]; then
  build=$(cd "$1" && pwd)
  shift
fi
app=
runs=7
header=0
bind_only=0
while [[ $# -gt 0 ]]; do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --app) [[ -d ${2:-} ]] || refuse "--app needs a folder"; app=$(cd "$2" && pwd); shift 2 ;;
    --runs) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || refuse "--runs needs a number of runs"; runs=$2; shift 2 ;;
    --header) header=1; shift ;;
    --bind-only) bind_only=1; shift ;;
    *) refuse "unknown option $1" ;;
  esac
done
if [[ -z $app ]]; then
  cmake --build "$build" --target dbnames_app -j "$(nproc)" >/dev/null
  app=$build/app
fi

work=$build/bench/components
mkdir -p "$work/stores" "$work/decoys" "$work/component"
export QARNITH_BUILD_DIR=$build
source "$root/tools/wine-env.sh"
wine_prefix_up || { echo "components.sh: the Wine prefix $WINEPREFIX did not start" >&2; exit 1; }
trap wine_prefix_down EXIT

win() { echo "Z:${1//\//\\}"; }
export MORVANE_LOG DBNAMES_STORE MORVANE_PATH=
MORVANE_LOG=$(win "$work/events.log")

# Stores of N names, made once.
sizes=(10 1000 10000 100000)
for n in "${sizes[@]}"; do
  [[ -f $work/stores/$n.txt ]] && continue
  "$root/tools/python" - "$n" "$work/stores/$n.txt" <<'PY'
import sys
n, path = int(sys.argv[1]), sys.argv[2]
with open(path, "wb") as f:
    f.write(b"# dbnames store 1\r\n")
    for i in range(n):
        f.write(b"N%07d\tlocal\tdb%d.example\tbenchmark entry %d\r\n" % (i, i % 97, i))
    f.write(b"# end %d\r\n" % n)
PY
done

# One wall-clock run of dbnames.exe, in milliseconds, or "failed:<status>"
# (the row then shows the failure, not a time). The output goes through
# a pipe, as to a pager: the C runtime writes to a character device such as
# /dev/null unbuffered, a line at a time, which would time the console.
now_us() { local t=${EPOCHREALTIME/./}; echo "$t"; }
timed() {
  local start end
  start=$(now_us)
  (cd "$app" && wine dbnames.exe "$@") </dev/null 2>"$work/last-err.txt" | cat >/dev/null
  if [[ ${PIPESTATUS[0]} != 0 ]]; then
    echo "components.sh: dbnames $* failed: $(tr -d '\r' <"$work/last-err.txt" | head -1)" >&2
    echo "failed:$(grep -o '[0-9]\{4,5\} Status[A-Za-z]*' "$work/last-err.txt" | head -1 | tr ' ' '-')"
    return
  fi
  end=$(now_us)
  echo $(( (end - start) / 1000 ))
}

declare -A samples
add_sample() { samples[$1]+="$2 "; }

(( bind_only )) && sizes=()
for (( r = 0; r < runs; r++ )); do
  for n in "${sizes[@]}"; do
    cp "$work/stores/$n.txt" "$work/stores/live.txt"
    DBNAMES_STORE=$(win "$work/stores/live.txt")
    add_sample "add-$n" "$(timed add BENCHNEW)"
    add_sample "list-$n" "$(timed list)"
  done
done
rm -f "$work/stores/live.txt" "$work/stores/live.txt.lock"

# The search folder: N copies of a system DLL of about half a megabyte,
# then the folder that holds the component. The application folder holds
# no component, so the locator reaches MORVANE_PATH.
system=$(ls -S "$WINEPREFIX/drive_c/windows/system32/"*.dll | while read -r f; do
  s=$(stat -c %s "$f"); (( s <= 560000 )) && { echo "$f"; break; }; done)
bind_app=$work/app
mkdir -p "$bind_app"
cp "$app/dbnames.exe" "$app/qarnith.dll" "$app/morvane.dll" "$bind_app/"
cp "$app/dbnsample.dll" "$work/component/"
decoys=(0 100 1000)
for n in "${decoys[@]}"; do
  d=$work/decoys/$n
  mkdir -p "$d"
  for (( i = $(find "$d" -name '*.dll' | wc -l); i < n; i++ )); do
    cp "$system" "$(printf '%s/d%04d.dll' "$d" "$i")"
  done
done
# The signed copy: a test authority made for this run, its root trusted in
# the prefix until the end of the run.
tool=$build/tests/run/morvane/signature_tool.exe
trust=0
untrust() { :; }
if [[ -f $tool && -d $build/tests/run/candidates ]] && command -v osslsigncode >/dev/null && command -v openssl >/dev/null &&
  sh "$root/tests/morvane/make_signed.sh" "$work/signed" "$build/tests/run/candidates" "$app/dbnsample.dll" >/dev/null &&
  wine "$tool" add-root "$(win "$work/signed/root.der")" </dev/null >/dev/null 2>&1; then
  trust=1
  untrust() { wine "$tool" remove-root "$(win "$work/signed/root.der")" </dev/null >/dev/null 2>&1 || true; }
  trap 'untrust; wine_prefix_down' EXIT
  mkdir -p "$work/signed-component"
  cp "$work/signed/sample.dll" "$work/signed-component/dbnsample.dll"
  thumbprint=$(cat "$work/signed/publisher.sha256")
fi
app=$bind_app
DBNAMES_STORE=$(win "$work/stores/bind.txt")
# Each size three ways, side by side within a round: without the locator's
# cache (MORVANE_CACHE=0), cold (its cache file removed first: the first
# run, which writes it) and warm (the cache the cold run left).
export MORVANE_CACHE
for (( r = 0; r < runs; r++ )); do
  MORVANE_PATH= MORVANE_CACHE=0
  add_sample "nobind" "$(timed --help)"
  for n in "${decoys[@]}"; do
    MORVANE_PATH="$(win "$work/decoys/$n");$(win "$work/component")"
    MORVANE_CACHE=0
    add_sample "bind-$n" "$(timed count)"
    rm -f "$work/cache-$n"
    MORVANE_CACHE=$(win "$work/cache-$n")
    add_sample "bind-$n-cold" "$(timed count)"
    add_sample "bind-$n-warm" "$(timed count)"
    (( trust )) || continue
    # Against the bind without the cache: what the policy alone costs.
    MORVANE_PATH="$(win "$work/decoys/$n");$(win "$work/signed-component")" MORVANE_CACHE=0
    export MORVANE_TRUST=$thumbprint
    add_sample "trust-$n" "$(timed count)"
    unset MORVANE_TRUST
  done
done
MORVANE_CACHE=0

grouped() { echo "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }
stats() {  # median and minimum of a list of numbers
  tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; print m, v[1]}'
}
row() {
  local failed
  failed=$(tr ' ' '\n' <<<"$2" | { grep -m1 '^failed:' || true; } | cut -d: -f2 | tr '-' ' ')
  if [[ -n $failed ]]; then
    echo "| $1 | fails: $failed | | $runs |"
    return
  fi
  read -r median min < <(stats "$2")
  echo "| $1 | $median | $min | $runs |"
}

(( header )) && { echo "| what | median ms | min ms | runs |"; echo "|---|---:|---:|---:|"; }
for n in "${sizes[@]}"; do row "dbnames add, store of $(grouped "$n") names" "${samples[add-$n]}"; done
for n in "${sizes[@]}"; do row "dbnames list, store of $(grouped "$n") names" "${samples[list-$n]}"; done
row "dbnames --help (no bind)" "${samples[nobind]}"
ways=("" "-cold" "-warm")
way_text() { case $1 in -cold) echo ", cache cold" ;; -warm) echo ", cache warm" ;; *) echo ", no cache" ;; esac; }
for n in "${decoys[@]}"; do
  for w in "${ways[@]}"; do
    row "dbnames count, first-call bind past $(grouped "$n") unrelated DLLs$(way_text "$w")" "${samples[bind-$n$w]}"
  done
done
# The bind's own share: each run's count less the median run without a bind.
read -r base _ < <(stats "${samples[nobind]}")
for n in "${decoys[@]}"; do
  for w in "${ways[@]}"; do
    share=
    for t in ${samples[bind-$n$w]}; do
      [[ $t == failed:* ]] && share+="$t " || share+="$(( t - ${base%.*} )) "
    done
    row "first-call bind alone, $(grouped "$n") unrelated DLLs$(way_text "$w")" "$share"
  done
done
if (( trust )); then
  for n in "${decoys[@]}"; do
    row "dbnames count, first-call bind past $(grouped "$n") unrelated DLLs, trust policy on" "${samples[trust-$n]}"
  done
  for n in "${decoys[@]}"; do
    share=
    for t in ${samples[trust-$n]}; do
      [[ $t == failed:* ]] && share+="$t " || share+="$(( t - ${base%.*} )) "
    done
    row "first-call bind alone, $(grouped "$n") unrelated DLLs, trust policy on" "$share"
  done
else
  echo "| first-call bind under a trust policy | not measured: no signature_tool.exe, openssl or osslsigncode | | |"
fi
# Warm past 1,000 against warm past none, and cold against no cache, paired
# by round: the cache's promise and its first run's cost.
ratio() {  # numerator samples, denominator samples
  paste -d' ' <(tr ' ' '\n' <<<"$1" | grep .) <(tr ' ' '\n' <<<"$2" | grep .) |
    awk '$1 !~ /failed/ && $2 !~ /failed/ && $2 > 0 { print $1 / $2 }' | sort -n |
    awk '{v[NR]=$1} END { if (NR) printf "%.2f %.2f\n", (NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2, v[1]; else print "- -" }'
}
read -r rm rmin < <(ratio "${samples[bind-1000-warm]}" "${samples[bind-0-warm]}")
echo "| first-call count past 1,000 unrelated DLLs / past none, both warm (ratio) | ${rm}x | ${rmin}x | $runs |"
read -r rm rmin < <(ratio "${samples[bind-1000-cold]}" "${samples[bind-1000]}")
echo "| first-call count past 1,000 unrelated DLLs, cold / no cache (ratio) | ${rm}x | ${rmin}x | $runs |"

# The database store beside the file store, on a PostgreSQL 15 and a
# MariaDB 10.11 of the run's own (the tests' server scripts, in fresh
# folders under /tmp, stopped and removed at the end): add, list and count
# by size, side by side; an import of 100,000 names into an empty store of
# each kind; the cost of a process that connects (count on an empty store,
# less the same on an empty store file); 8 processes adding at once through
# each store. The component is found through MORVANE_PATH, as by the bind
# rows.
database_rows() {
  local pg=$root/tests/support/odbc/pg_server.sh state=$work/pg.state odbc=$work/odbc
  if [[ ! -x /usr/lib/postgresql/15/bin/initdb || ! -f /usr/lib/i386-linux-gnu/odbc/psqlodbcw.so ]]; then
    echo "components.sh: no PostgreSQL 15 or no i386 psqlODBC: the database rows are left out" >&2
    return 0
  fi
  local maria=$root/tests/support/odbc/maria_server.sh mstate=$work/maria.state mport=
  mkdir -p "$odbc"
  printf '[PostgreSQL Unicode]\nDriver=/usr/lib/i386-linux-gnu/odbc/psqlodbcw.so\n\n[MariaDB Unicode]\nDriver=%s\n' \
    /usr/lib/i386-linux-gnu/odbc/libmaodbc.so >"$odbc/odbcinst.ini"
  "$pg" "$state" start "$odbc/odbc.ini" >/dev/null
  if [[ -x /usr/sbin/mariadbd && -f /usr/lib/i386-linux-gnu/odbc/libmaodbc.so ]]; then
    "$maria" "$mstate" start >/dev/null
    mport=$(sed -n 's/^MARIA_PORT=//p' "$mstate")
  else
    echo "components.sh: no MariaDB or no i386 MariaDB ODBC driver: its rows are left out" >&2
  fi
  # shellcheck disable=SC2064  # the paths as they are now
  trap "'$pg' '$state' stop; [[ -f '$mstate' ]] && '$maria' '$mstate' stop; wine_prefix_down" EXIT
  export ODBCSYSINI=$odbc ODBCINI=$odbc/odbc.ini
  local port load_before n r p k start end base store
  port=$(sed -n 's/^PG_PORT=//p' "$state")
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  db_sql() { "$pg" "$state" sql "$1" "$2" >/dev/null; }
  db_store() { echo "odbc:Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=$port;Database=$1;UID=qarnith;"; }
  maria_sql() { "$maria" "$mstate" sql "$1" >/dev/null; }
  maria_store() {
    echo "odbc:Driver={MariaDB Unicode};Server=127.0.0.1;Port=$mport;Database=names;UID=qarnith;PWD=$(sed -n 's/^MARIA_PASSWORD=//p' "$mstate");"
  }
  # MariaDB's store of n names: its one database, filled before each use.
  maria_fill() {
    maria_sql "DELETE FROM dbnames_names"
    (( $1 > 0 )) && maria_sql "INSERT INTO dbnames_names SELECT lower(v), v, 0, concat('db', seq % 97, '.example'),
      concat('benchmark entry ', seq) FROM (SELECT seq, concat('N', lpad(seq, 7, '0')) AS v FROM seq_0_to_$(( $1 - 1 ))) s"
    return 0
  }
  MORVANE_PATH=$(win "$work/component")
  printf '# dbnames store 1\r\n# end 0\r\n' >"$work/stores/0.txt"
  for n in 0 "${sizes[@]}" throughput; do
    db_sql postgres "CREATE DATABASE bench_$n"
    DBNAMES_STORE=$(db_store "bench_$n")
    (cd "$app" && wine dbnames.exe count) </dev/null >/dev/null 2>&1  # the tables, made by the component
    [[ $n =~ ^[0-9]+$ ]] || continue
    db_sql "bench_$n" "INSERT INTO dbnames_names SELECT lower(v), v, 0, 'db' || (i % 97) || '.example',
      'benchmark entry ' || i FROM (SELECT i, 'N' || lpad(i::text, 7, '0') AS v FROM generate_series(0, $n - 1) i) s"
    db_sql "bench_$n" "VACUUM ANALYZE dbnames_names"
  done
  db_sql postgres "CREATE DATABASE bench_import"
  DBNAMES_STORE=$(db_store bench_import)
  (cd "$app" && wine dbnames.exe count) </dev/null >/dev/null 2>&1
  if [[ -n $mport ]]; then
    DBNAMES_STORE=$(maria_store)
    (cd "$app" && wine dbnames.exe count) </dev/null >/dev/null 2>&1
  fi
  local import
  import=$(win "$work/stores/100000.txt")
  for (( r = 0; r < runs; r++ )); do
    for n in "${sizes[@]}"; do
      cp "$work/stores/$n.txt" "$work/stores/live.txt"
      DBNAMES_STORE=$(win "$work/stores/live.txt")
      add_sample "file-add-$n" "$(timed add BENCHNEW)"
      add_sample "file-list-$n" "$(timed list)"
      add_sample "file-count-$n" "$(timed count)"
      DBNAMES_STORE=$(db_store "bench_$n")
      add_sample "db-add-$n" "$(timed add BENCHNEW)"
      db_sql "bench_$n" "DELETE FROM dbnames_names WHERE folded = 'benchnew'"
      add_sample "db-list-$n" "$(timed list)"
      add_sample "db-count-$n" "$(timed count)"
    done
    # An import of 100,000 names into an empty store of each kind.
    cp "$work/stores/0.txt" "$work/stores/live.txt"
    DBNAMES_STORE=$(win "$work/stores/live.txt")
    add_sample "file-import" "$(timed import "$import")"
    db_sql bench_import "DELETE FROM dbnames_names"
    DBNAMES_STORE=$(db_store bench_import)
    add_sample "db-import" "$(timed import "$import")"
    if [[ -n $mport ]]; then
      DBNAMES_STORE=$(maria_store)
      maria_fill 0
      add_sample "maria-import" "$(timed import "$import")"
      maria_fill 100000
      add_sample "maria-add" "$(timed add BENCHNEW)"
      add_sample "maria-list" "$(timed list)"
    fi
    cp "$work/stores/0.txt" "$work/stores/live.txt"
    DBNAMES_STORE=$(win "$work/stores/live.txt")
    add_sample "file-empty" "$(timed count)"
    DBNAMES_STORE=$(db_store bench_0)
    add_sample "db-empty" "$(timed count)"
    # 8 processes at once, each adding 10 names one by one.
    for store in file db; do
      cp "$work/stores/0.txt" "$work/stores/live.txt"
      db_sql bench_throughput "DELETE FROM dbnames_names"
      [[ $store == file ]] && DBNAMES_STORE=$(win "$work/stores/live.txt") || DBNAMES_STORE=$(db_store bench_throughput)
      start=$(now_us)
      for (( p = 0; p < 8; p++ )); do
        ( cd "$app" && for (( k = 0; k < 10; k++ )); do wine dbnames.exe add "T${p}_$k" </dev/null >/dev/null 2>&1; done ) &
      done
      wait
      end=$(now_us)
      add_sample "$store-throughput" "$(( 80 * 1000000 / (end - start) ))"
    done
  done
  rm -f "$work/stores/live.txt" "$work/stores/live.txt.lock"

  echo "| machine load (1-minute average) before and after the database rows | $load_before | $(cut -d' ' -f1 /proc/loadavg) | |"
  for what in add list count; do
    for n in "${sizes[@]}"; do
      row "dbnames $what, store file of $(grouped "$n") names" "${samples[file-$what-$n]}"
      row "dbnames $what, database store (PostgreSQL) of $(grouped "$n") names" "${samples[db-$what-$n]}"
    done
  done
  row "dbnames import of 100,000 names, empty store file" "${samples[file-import]}"
  row "dbnames import of 100,000 names, empty database store (PostgreSQL)" "${samples[db-import]}"
  if [[ -n $mport ]]; then
    row "dbnames import of 100,000 names, empty database store (MariaDB)" "${samples[maria-import]}"
    row "dbnames add, database store (MariaDB) of 100,000 names" "${samples[maria-add]}"
    row "dbnames list, database store (MariaDB) of 100,000 names" "${samples[maria-list]}"
  fi
  row "dbnames count, empty store file" "${samples[file-empty]}"
  row "dbnames count, empty database store" "${samples[db-empty]}"
  local connect=
  read -r base _ < <(stats "${samples[file-empty]}")
  for t in ${samples[db-empty]}; do
    [[ $t == failed:* ]] && connect+="$t " || connect+="$(( t - ${base%.*} )) "
  done
  row "a process's connection to the database alone (the two rows above, less)" "$connect"
  row "8 processes adding at once, store file: adds per second (not ms)" "${samples[file-throughput]}"
  row "8 processes adding at once, database store: adds per second (not ms)" "${samples[db-throughput]}"
  # The targets: a database add at 100,000 names within 1.5x of one at 10;
  # a database list of 100,000 within 2x of the file's.
  ratio() {
    local a b
    read -r a _ < <(stats "$1")
    read -r b _ < <(stats "$2")
    awk -v a="$a" -v b="$b" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "n/a" }'
  }
  echo "| target: database add at 100,000 names / at 10 (within 1.5x) | $(ratio "${samples[db-add-100000]}" "${samples[db-add-10]}") | | |"
  echo "| target: database list of 100,000 names / the file's (within 2x) | $(ratio "${samples[db-list-100000]}" "${samples[file-list-100000]}") | | |"
  echo "| target: database import of 100,000 names (PostgreSQL) / the file's (within 5x) | $(ratio "${samples[db-import]}" "${samples[file-import]}") | | |"
  if [[ -n $mport ]]; then
    echo "| target: database import of 100,000 names (MariaDB) / the file's (within 5x) | $(ratio "${samples[maria-import]}" "${samples[file-import]}") | | |"
  fi
}
if (( ${#sizes[@]} )); then database_rows; fi
