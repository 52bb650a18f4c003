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
newest_window() {
    xwininfo -root -tree 2>/dev/null | awk '/"Kestrane"/ && $0 !~ /has no name/ && $0 !~ / 1x1\+/ { id = $1 } END { print id }'
}
wait_for_window() {
    local id=
    for _ in $(seq 1 60); do
        id=$(newest_window)
        [ -n "$id" ] && break
        sleep 0.5
    done
    [ -n "$id" ] || return 1
    # The first frames come after the window maps: give them time to land. The
    # framework may replace the window meanwhile (Wine's first one is made again
    # when the app's window becomes resizable): take the newest then.
    sleep 4
    newest_window
}

shoot() {
    local name="$1"
    shift
    "$@" >/dev/null 2>&1 &
    local app=$!
    local id
    if id=$(wait_for_window); then
        timeout 30 import -window "$id" "$out/editor-$name.png" || true
        echo "editor-$name.png: $(identify -format '%wx%h' "$out/editor-$name.png" 2>/dev/null || echo none)"
    else
        echo "no Kestrane window from the $name build" >&2
    fi
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
}

# Wine's own processes for the prefix (scripts/run-wine.sh's). A Wine session
# started without a display (the headless renders before) keeps a desktop
# with no X11 driver, and a window opened in it never reaches the X server:
# the app starts a session of its own on this display, and ends it.
stop_wine() {
    WINEPREFIX="${KESTRANE_WINEPREFIX:-${KESTRANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrane}/wine-prefix}" \
        wineserver -k 2>/dev/null || true
}

stop_wine
shoot windows scripts/run-wine.sh "$windows_app"
stop_wine
shoot linux "$linux_app"
