# Sourced by the scripts that run programs under Wine. WINEPREFIX defaults
# to a prefix inside the build tree; QARNITH_BUILD_DIR names the tree.
: "${QARNITH_BUILD_DIR:=$(pwd)}"
export WINEPREFIX="${WINEPREFIX:-$QARNITH_BUILD_DIR/wineprefix}"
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
    wineboot -i </dev/null >"$WINEPREFIX/../wineboot.log" 2>&1 || return 1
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
