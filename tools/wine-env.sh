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
  # Fails when a server for this prefix already runs, which is fine.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  if [[ ! -f $WINEPREFIX/.qarnith-ready ]]; then
    wineboot -i </dev/null >"$WINEPREFIX/../wineboot.log" 2>&1 || return 1
    touch "$WINEPREFIX/.qarnith-ready"
  else
    # After wine_prefix_down the service processes are gone; the first
    # program would start them again holding its caller's streams.
    wineboot </dev/null >/dev/null 2>&1 || true
  fi
}

wine_prefix_down() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}
