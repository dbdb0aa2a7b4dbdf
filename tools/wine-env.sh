# Sourced by the scripts that run programs under Wine. WINEPREFIX defaults
# to a prefix inside the build tree; QARNITH_BUILD_DIR names the tree.
# Neither set is a mistake of the caller's: a prefix made in whatever folder
# it ran from would leave Wine's files there.
if [[ -z ${WINEPREFIX:-} ]]; then
  if [[ -z ${QARNITH_BUILD_DIR:-} || ! -f $QARNITH_BUILD_DIR/CMakeCache.txt ]]; then
    echo "wine-env: no build tree (set QARNITH_BUILD_DIR to a configured build folder)" >&2
    return 1 2>/dev/null || exit 1
  fi
  export WINEPREFIX=$QARNITH_BUILD_DIR/wineprefix
fi
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH=win32

# Starts a persistent wineserver for the prefix and initialises it once.
# Every stream is redirected: Wine's service processes would otherwise keep
# the caller's pipes open and a test runner would wait on them for ever.
wine_prefix_up() {
  mkdir -p "$WINEPREFIX"
  # Fails when a server for this prefix already runs; then its service
  # processes run too.
  local started=0
  wineserver -p </dev/null >/dev/null 2>&1 && started=1
  if [[ ! -f $WINEPREFIX/.qarnith-ready ]]; then
    wineboot -i </dev/null >"$WINEPREFIX/wineboot.log" 2>&1 || return 1
    touch "$WINEPREFIX/.qarnith-ready"
  elif (( started )); then
    # A fresh server (after wine_prefix_down): start the service processes
    # now, or the first program would start them holding its caller's streams.
    wineboot </dev/null >/dev/null 2>&1 || true
  fi
}

wine_prefix_down() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}
