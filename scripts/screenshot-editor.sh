#!/usr/bin/env bash
# Opens the Standalone app's editor on the current X display, the Windows
# build under wine64 and the Linux build natively, one after the other, and
# keeps a screenshot of each window (OUTDIR/editor-windows.png and
# OUTDIR/editor-linux.png). scripts/test-windows.sh runs it on the test display.
#
#   bash scripts/screenshot-editor.sh Kestrane.exe path/to/linux/Kestrane OUTDIR
set -euo pipefail
cd "$(dirname "$0")/.."

windows_app="$1" linux_app="$2" out="$3"

# The id of the newest top-level window titled Kestrane, once it has been drawn.
wait_for_window() {
    local id=
    for _ in $(seq 1 60); do
        id=$(xwininfo -root -tree 2>/dev/null | awk '/"Kestrane"/ && $0 !~ /has no name/ { id = $1 } END { print id }')
        [ -n "$id" ] && break
        sleep 0.5
    done
    [ -n "$id" ] || return 1
    # The first frames come after the window maps: give them time to land.
    sleep 4
    echo "$id"
}

shoot() {
    local name="$1"
    shift
    "$@" >/dev/null 2>&1 &
    local app=$!
    local id
    if id=$(wait_for_window); then
        import -window "$id" "$out/editor-$name.png" || true
        echo "editor-$name.png: $(identify -format '%wx%h' "$out/editor-$name.png" 2>/dev/null || echo none)"
    else
        echo "no Kestrane window from the $name build" >&2
    fi
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
}

shoot windows scripts/run-wine.sh "$windows_app"
# Wine's own processes for that prefix end with the app.
WINEPREFIX="${KESTRANE_WINEPREFIX:-${KESTRANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrane}/wine-prefix}" wineserver -k 2>/dev/null || true
shoot linux "$linux_app"
