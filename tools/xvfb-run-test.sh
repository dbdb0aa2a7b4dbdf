#!/usr/bin/env bash
# Runs one command under a virtual X display of its own: starts Xvfb on a
# display number the server picks itself (so parallel runs never collide),
# exports DISPLAY, runs the command and kills the server afterwards. Where no
# display can be started the command still runs, without DISPLAY and with
# QARNITH_NO_DISPLAY saying why, so a test can skip with that reason.
# Usage: tools/xvfb-run-test.sh COMMAND [ARGS...]
set -u

# Listing the tests of a program needs no display.
for arg in "$@"; do
  [[ $arg == --gtest_list_tests ]] && exec "$@"
done

if ! command -v Xvfb >/dev/null 2>&1; then
  unset DISPLAY
  export QARNITH_NO_DISPLAY="Xvfb is not installed (Debian package xvfb; tools/setup.sh installs it)"
  exec "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qarnith-xvfb.XXXXXX")
server=
cleanup() {
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Every stream of the server is redirected: it must not hold the caller's
# pipes (a test runner would wait on them).
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
  3>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
server=$!

display=
for _ in $(seq 100); do
  read -r display <"$work/display" 2>/dev/null || true
  [[ -n $display ]] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done

if [[ -z $display ]]; then
  reason="Xvfb did not start: $(tail -n 3 "$work/xvfb.log" | tr '\n' ' ')"
  unset DISPLAY
  export QARNITH_NO_DISPLAY="$reason"
else
  export DISPLAY=":$display"
  unset QARNITH_NO_DISPLAY
fi

# Wine's desktop process for the display inherits the program's streams and
# can outlive it by seconds: it gets a file, never the caller's pipes, and the
# output is passed on once the program has ended.
"$@" </dev/null >"$work/output" 2>&1
status=$?
cat "$work/output"
exit $status
