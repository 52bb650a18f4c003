#!/usr/bin/env bash
# Runs a Windows program built here under Debian's wine64, in a Wine prefix of
# the build's own (KESTRANE_WINEPREFIX, or one in the cache), quietly: the
# build's emulator (cmake/x86_64-w64-mingw32.cmake) and the Windows tests.
#
#   scripts/run-wine.sh PROGRAM.exe ARGUMENTS...
set -euo pipefail

cache_root="${KESTRANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrane}"
export WINEPREFIX="${KESTRANE_WINEPREFIX:-$cache_root/wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$WINEPREFIX"

wine=wine64
[ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
exec "$wine" "$@"
