#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine,
# from Debian's own packages. Idempotent: with everything present it only
# checks and exits. Must run as root (or through sudo).
set -euo pipefail

packages=(
  cmake make python3-pefile
  g++-mingw-w64-i686 mingw-w64-tools
  wine wine32:i386
  googletest
  clang lld llvm
  xvfb xdotool x11-apps imagemagick
  gnuplot-nox zip
  wixl pkgconf python3-olefile gdb
  gcovr
  msitools
  postgresql unixodbc libodbc2:i386 libodbcinst2:i386
  odbc-postgresql:i386 libsqliteodbc:i386
  mariadb-server odbc-mariadb:i386 nftables
  libclang-rt-14-dev nlohmann-json3-dev
  osslsigncode openssl
)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_arch=1
else
  need_arch=0
fi
for p in "${packages[@]}"; do
  st=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ $st == ii* ]] || missing+=("$p")
done

if (( need_arch == 0 )) && (( ${#missing[@]} == 0 )); then
  echo "setup: everything is installed"
  exit 0
fi

SUDO=
[[ $(id -u) -eq 0 ]] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
if (( need_arch )); then
  $SUDO dpkg --add-architecture i386
fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
