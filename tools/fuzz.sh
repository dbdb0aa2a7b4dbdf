#!/usr/bin/env bash
# The fuzz targets of the readers of outside input (fuzz/), built for the
# host with clang, libFuzzer and the sanitizers.
#
#   tools/fuzz.sh [--build DIR] --list             the targets' names, one a line
#   tools/fuzz.sh [--build DIR] --check [SECONDS]  the test step: every regression
#                                                  input once, then each target over
#                                                  its corpus for SECONDS (default 10)
#   tools/fuzz.sh [--build DIR] --make             configures and builds the targets
#   tools/fuzz.sh [--build DIR] --check-one TARGET [SECONDS]
#                                                  the test step for one target of a
#                                                  tree --make built (the test suite's
#                                                  fuzz.TARGET tests, side by side)
#   tools/fuzz.sh [--build DIR] [TARGET] [SECONDS] [--runs N]
#                                                  a campaign (default every target,
#                                                  300 seconds each, or until N inputs
#                                                  ran); new coverage is merged into
#                                                  fuzz/corpus/TARGET
#   tools/fuzz.sh [--build DIR] --publish          docs/fuzz.md from the campaigns
#                                                  recorded in DIR and the coverage
#                                                  of each target's corpus
#
# DIR defaults to build/fuzz; the coverage build goes beside it (DIR-cov).
# --jobs N (after --build, before the rest) builds with N jobs and checks N
# targets at a time; the default is the processor count, at most 8.
# A campaign's record is DIR/campaigns/TARGET.txt; what a target found is
# kept in DIR/findings/TARGET/ (crash-*, leak-*, timeout-*).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The opening comment is the usage.
usage() {
  sed -n '2,/^set -euo/{/^#/{s/^# \{0,1\}//;p}}' "${BASH_SOURCE[0]}"
}
refuse() {  # MESSAGE
  echo "fuzz: $1" >&2
  echo "usage: tools/fuzz.sh [--build DIR] [--jobs N] --list | --check [SECONDS] | --make | --check-one TARGET [SECONDS] | [TARGET] [SECONDS] [--runs N] | --publish (--help for more)" >&2
  exit 2
}
number() { [[ ${1:-} =~ ^[0-9]+$ ]]; }

build=$root/build/fuzz
jobs=$(nproc)
(( jobs > 8 )) && jobs=8
case ${1:-} in
  -h | --help)
    usage
    exit 0
    ;;
  --build)
    [[ $# -ge 2 && -n $2 ]] || refuse "--build needs a folder"
    build=$2
    shift 2
    ;;
esac
if [[ ${1:-} == --jobs ]]; then
  [[ $# -ge 2 ]] && number "$2" || refuse "--jobs needs a number"
  jobs=$2
  shift 2
fi
# Everything but a campaign's target is checked before anything is built;
# the target's name is checked against the list once it is known.
case ${1:-} in
  -h | --help)
    usage
    exit 0
    ;;
  --list | --publish | --make)
    [[ $# -eq 1 ]] || refuse "$1 takes nothing after it"
    ;;
  --check)
    [[ $# -eq 1 ]] || { [[ $# -eq 2 ]] && number "$2"; } || refuse "--check takes a number of seconds"
    ;;
  --check-one)
    [[ $# -eq 2 ]] || { [[ $# -eq 3 ]] && number "$3"; } || refuse "--check-one takes a target and a number of seconds"
    ;;
  -*)
    [[ $1 == --runs ]] || refuse "unknown option $1"
    ;;
esac
[[ $build == /* ]] || build=$PWD/$build
corpus=$root/fuzz/corpus
regressions=$root/fuzz/regressions
# A hang is a finding too: no input of these readers takes a second.
limits=(-timeout=10 -rss_limit_mb=2048)

configure() {  # DIR [cmake options]
  local dir=$1
  shift
  cmake -S "$root/fuzz" -B "$dir" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "$@" >/dev/null
}

build_targets() {  # DIR
  cmake --build "$1" -j "$jobs" >/dev/null
}

targets() {
  cut -f1 "$build/targets.txt"
}

# The libFuzzer options a target's runs take (fuzz/CMakeLists.txt).
options_of() {  # TARGET
  awk -F'\t' -v t="$1" '$1 == t { print $3 }' "$build/targets.txt"
}

# The files of a folder, when it has any.
files_of() {
  [[ -d $1 ]] && find "$1" -maxdepth 1 -type f | sort
  true
}

# Every regression input once, as files: each runs on its own.
run_regressions() {  # TARGET
  local t=$1 list
  list=$(files_of "$regressions/$t")
  [[ -z $list ]] && return 0
  # shellcheck disable=SC2086
  "$build/${t}_fuzz" "${limits[@]}" $list >"$build/check/$t.regressions.log" 2>&1 || {
    echo "fuzz: $t: a regression input fails again (log: $build/check/$t.regressions.log)" >&2
    tail -n 30 "$build/check/$t.regressions.log" >&2
    return 1
  }
}

# A reader that has a second, independent reader: both over the target's
# corpus and kept inputs give the same answers.
second_reader() {  # TARGET
  case $1 in
    image)
      /usr/bin/python3 "$root/fuzz/check_pefile.py" "$build/inspect_files" --skip 4 "$corpus/image" \
        $(files_of "$regressions/image") >"$build/check/image.pefile.log" 2>&1 || {
        echo "fuzz: image: the locator and pefile disagree (log: $build/check/image.pefile.log)" >&2
        head -n 10 "$build/check/image.pefile.log" >&2
        return 1
      }
      ;;
  esac
}

# The test step's run of one target: regressions, then its corpus and what
# it finds from there for a bounded time, the corpus left as committed.
check_target() {  # TARGET SECONDS
  local t=$1 seconds=$2
  local scratch=$build/check/$t.new
  rm -rf "$scratch"
  mkdir -p "$scratch" "$build/findings/$t"
  run_regressions "$t" || return 1
  # shellcheck disable=SC2046
  if ! "$build/${t}_fuzz" "${limits[@]}" $(options_of "$t") -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$build/findings/$t/" "$scratch" "$corpus/$t" >"$build/check/$t.log" 2>&1; then
    echo "fuzz: $t: FAILED (log: $build/check/$t.log; input kept in $build/findings/$t/)" >&2
    grep -E "ERROR|property broken|SUMMARY|runtime error" "$build/check/$t.log" | head -n 10 >&2
    return 1
  fi
  second_reader "$t" || return 1
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/check/$t.log")
  echo "fuzz: $t: ${runs:-?} inputs in ${seconds}s, no finding"
}

campaign() {  # TARGET SECONDS [RUNS]
  local t=$1 seconds=$2 runs=${3:--1}
  local new=$build/campaign/$t record=$build/campaigns/$t.txt log=$build/campaign/$t.log
  rm -rf "$new"
  mkdir -p "$new" "$build/campaigns" "$build/findings/$t" "$corpus/$t"
  local before start status=0
  before=$(files_of "$corpus/$t" | wc -l)
  start=$(date +%s)
  # shellcheck disable=SC2046
  "$build/${t}_fuzz" "${limits[@]}" $(options_of "$t") -max_total_time="$seconds" -runs="$runs" -print_final_stats=1 \
    -artifact_prefix="$build/findings/$t/" "$new" "$corpus/$t" >"$log" 2>&1 || status=$?
  local elapsed=$(( $(date +%s) - start ))
  # The committed corpus stays small: the seeds, and the fewest inputs of
  # the corpus and the campaign that reach all the coverage they reach.
  local fewest=$build/campaign/$t.fewest
  rm -rf "$fewest"
  mkdir -p "$fewest"
  if "$build/${t}_fuzz" "${limits[@]}" -set_cover_merge=1 "$fewest" "$corpus/$t" "$new" \
      >"$build/campaign/$t.merge.log" 2>&1; then
    find "$corpus/$t" -maxdepth 1 -type f ! -name 'seed-*' -delete
    find "$fewest" -maxdepth 1 -type f -exec sh -c \
      'for f; do n=$(basename "$f"); [ -e "$0/seed-$n" ] || cp "$f" "$0/$n"; done' "$corpus/$t" {} +
  fi
  local after
  after=$(files_of "$corpus/$t" | wc -l)
  {
    echo "target=$t"
    echo "date=$(date -u +%Y-%m-%dT%H:%M:%SZ)"
    echo "seconds=$elapsed"
    echo "executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    echo "per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
    echo "corpus_before=$before"
    echo "corpus_after=$after"
    echo "status=$status"
    echo "finding=$(grep -m1 -E '^SUMMARY|property broken|^==[0-9]+== ERROR' "$log" || true)"
  } >"$record"
  echo "fuzz: $t: $(sed -n 's/^executions=//p' "$record") inputs in ${elapsed}s, corpus $before -> $after files"
  if (( status != 0 )); then
    echo "fuzz: $t: FINDING (log: $log; input in $build/findings/$t/)" >&2
    return 1
  fi
}

publish() {
  local cov=$build-cov
  configure "$cov" -DFUZZ_COVERAGE=ON
  build_targets "$cov"
  local out=$build/publish
  rm -rf "$out"
  mkdir -p "$out"
  local t readers
  while IFS=$'\t' read -r t readers _; do
    local inputs
    inputs=$( { files_of "$corpus/$t"; files_of "$regressions/$t"; } )
    rm -f "$out/$t.profraw"
    if [[ -n $inputs ]]; then
      # shellcheck disable=SC2086
      LLVM_PROFILE_FILE=$out/$t.profraw "$cov/${t}_fuzz" $inputs >"$out/$t.log" 2>&1 || true
    fi
    local sources=()
    for r in $readers; do sources+=("$root/$r"); done
    if [[ -f $out/$t.profraw ]]; then
      llvm-profdata-14 merge -sparse "$out/$t.profraw" -o "$out/$t.profdata"
      llvm-cov-14 export -format=text -instr-profile="$out/$t.profdata" "$cov/${t}_fuzz" "${sources[@]}" \
        >"$out/$t.coverage.json"
      for r in $readers; do
        llvm-cov-14 show -instr-profile="$out/$t.profdata" "$cov/${t}_fuzz" "$root/$r" >"$out/$t.${r//\//_}.txt"
      done
    fi
  done <"$build/targets.txt"
  # A reader file that several targets compile: the lines all of them reach.
  local file
  for file in $(cut -f2 "$build/targets.txt" | tr ' ' '\n' | sort | uniq -d); do
    local profiles=() objects=() name=${file//\//_}
    while IFS=$'\t' read -r t readers _; do
      if [[ " $readers " == *" $file "* && -f $out/$t.profraw ]]; then
        profiles+=("$out/$t.profraw")
        # The first binary by itself, the others each after -object.
        (( ${#objects[@]} > 0 )) && objects+=(-object)
        objects+=("$cov/${t}_fuzz")
      fi
    done <"$build/targets.txt"
    (( ${#profiles[@]} > 0 )) || continue
    llvm-profdata-14 merge -sparse "${profiles[@]}" -o "$out/all.$name.profdata" 2>"$out/all.$name.log"
    llvm-cov-14 export -format=text -instr-profile="$out/all.$name.profdata" "${objects[@]}" "$root/$file" \
      >"$out/all.$name.coverage.json"
    llvm-cov-14 show -instr-profile="$out/all.$name.profdata" "${objects[@]}" "$root/$file" >"$out/all.$name.txt"
  done
  /usr/bin/python3 "$root/tools/fuzz_page.py" "$root/docs/fuzz.md" --root "$root" --targets "$build/targets.txt" \
    --campaigns "$build/campaigns" --coverage "$out" --clang "$(clang-14 --version | head -n 1)"
  echo "published: docs/fuzz.md"
}

if [[ ${1:-} == --check-one ]]; then
  # No configure or build here: several of these run at once on one tree.
  [[ -x $build/${2:-}_fuzz ]] || { echo "fuzz: no target ${2:-} built in $build (--make)" >&2; exit 2; }
  mkdir -p "$build/check"
  check_target "$2" "${3:-10}"
  exit
fi
configure "$build"
case ${1:-} in
  --list)
    targets
    exit 0
    ;;
esac
build_targets "$build"
mkdir -p "$build/check"

case ${1:-} in
  --make)
    ;;
  --check)
    seconds=${2:-10}
    failed=0
    pids=()
    for t in $(targets); do
      if (( ${#pids[@]} >= jobs )); then
        wait "${pids[0]}" || failed=1
        pids=("${pids[@]:1}")
      fi
      check_target "$t" "$seconds" &
      pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p" || failed=1; done
    if (( failed )); then
      echo "fuzz: some targets failed" >&2
      exit 1
    fi
    ;;
  --publish)
    publish
    ;;
  *)
    chosen=$(targets)
    seconds=300
    runs=-1
    if [[ $# -gt 0 && $1 != --runs ]] && ! number "$1"; then
      grep -qxF -e "$1" <<<"$chosen" || { echo "fuzz: no target $1 (tools/fuzz.sh --list)" >&2; exit 2; }
      chosen=$1
      shift
    fi
    number "${1:-}" && { seconds=$1; shift; }
    if [[ ${1:-} == --runs ]]; then
      number "${2:-}" || refuse "--runs needs a number of inputs"
      runs=$2
      shift 2
    fi
    [[ $# -eq 0 ]] || refuse "unexpected $1"
    failed=0
    for t in $chosen; do campaign "$t" "$seconds" "$runs" || failed=1; done
    exit $failed
    ;;
esac
