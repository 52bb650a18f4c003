#!/usr/bin/env bash
# Opens an LV2 plug-in's editor in jalv's GTK host (jalv.gtk3), which embeds an
# X11 editor into its window through suil, as Audacity, Ardour and other GTK
# hosts do, on the test display, through a JACK server of the check's own.
# Passes when the editor's window appears inside jalv's: a window of another
# X client (the plug-in's own connection) under jalv's top-level window.
#
#   check-lv2-editor-through-suil.sh [--empty-module-dir] [--uri URI] BUNDLE
#
# --empty-module-dir sets SUIL_MODULE_DIR to an empty string, as Debian 12's
# Audacity 3.2.4 does: suil then finds none of its modules and no X11 editor
# embeds, ours or any other; the check then passes when none appears.
set -euo pipefail

empty_module_dir=false
uri="urn:ferrowaudio:kestrane"
while [ $# -gt 1 ]; do
    case "$1" in
        --empty-module-dir) empty_module_dir=true; shift ;;
        --uri) uri="$2"; shift 2 ;;
        *) break ;;
    esac
done
bundle="$1"
export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"

source "$(dirname "$0")/private-jack-server.sh"
trap stop_client_and_private_jack_server EXIT
fail() { echo "FAIL: $*" >&2; echo "--- jalv.gtk3 said:" >&2; cat "$work/jalv.log" >&2 || true; exit 1; }

start_private_jack_server

if $empty_module_dir; then
    export SUIL_MODULE_DIR=""
else
    unset SUIL_MODULE_DIR
fi
start_jack_client "$work/jalv.log" jalv.gtk3 "$uri"
jalv_pid=$client_pid

# X gives each client its own range of window ids: the bits above the low 21.
client_of() { echo $(($1 >> 21)); }

jalv_top_level() {
    local window
    for window in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ { print $1 }'); do
        [ "$(xprop -id "$window" _NET_WM_PID 2>/dev/null | awk '{ print $3 }')" = "$jalv_pid" ] || continue
        if xwininfo -id "$window" -tree 2>/dev/null | grep -qE "^ +[1-9][0-9]* child(ren)?:"; then
            echo "$window"
            return 0
        fi
    done
    return 0
}

editor_inside() {
    local top="$1" window
    for window in $(xwininfo -id "$top" -tree 2>/dev/null | awk '/^ +0x/ { print $1 }'); do
        if [ "$(client_of "$window")" != "$(client_of "$top")" ]; then
            return 0
        fi
    done
    return 1
}

# jalv shows its window once the plug-in runs; the editor comes with it or not at all.
top=""
for _ in $(seq 1 300); do
    kill -0 "$jalv_pid" 2>/dev/null || fail "jalv.gtk3 ended"
    top="$(jalv_top_level)"
    if [ -n "$top" ] && { $empty_module_dir || editor_inside "$top"; }; then
        break
    fi
    sleep 0.1
done
[ -n "$top" ] || fail "jalv.gtk3 showed no window"

if $empty_module_dir; then
    sleep 2
    ! editor_inside "$top" || fail "an editor was embedded although suil's module directory is empty"
    grep -q "suil error: Failed to open module" "$work/jalv.log" || fail "suil did not say it found no module"
    echo "$uri: with SUIL_MODULE_DIR empty, suil finds no module and jalv.gtk3 embeds no editor"
else
    editor_inside "$top" || fail "the editor of $uri did not appear inside jalv.gtk3's window"
    echo "$uri: the editor opens inside jalv.gtk3's window, through suil"
fi
