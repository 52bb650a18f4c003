#!/usr/bin/env bash
# The CPU time the Standalone app takes with its window open and no audio
# running, and the frames of the room picture that reach the display, over ten
# seconds at the default window size and ten at the largest, on two displays:
# Xvfb, which reports no refresh rate, and Xorg with the dummy video driver at
# 60 Hz, which behaves like a desktop's display. Prints a block per display.
#
#     bash scripts/measure-window-cpu.sh [seconds]
#
# KESTRANE_STANDALONE names another build's app to measure beside this one's.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-10}"
cmake --build build --target KestraneWindowCpu Kestrane_Standalone
app=$(realpath "${KESTRANE_STANDALONE:-build/Kestrane_artefacts/Release/Standalone/Kestrane}")
echo "app: $app"

measure() {
    ./build/benchmarks/KestraneWindowCpu "$app" "$seconds"
}

echo "== Xvfb"
xvfb-run -a -s "-screen 0 1920x1200x24" bash -c "$(declare -f measure); app=$app; seconds=$seconds; measure"

# Xorg with the dummy driver: one 1920x1200 mode at 60 Hz, no input devices,
# on the first free display number, with its configuration and log in a
# folder of its own.
work=$(mktemp -d)
xorg_pid=""
cleanup() {
    [ -n "$xorg_pid" ] && kill "$xorg_pid" 2>/dev/null && wait "$xorg_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/xorg.conf" <<'CONF'
Section "ServerFlags"
    Option "DontVTSwitch" "true"
    Option "AutoAddDevices" "false"
    Option "AutoAddGPU" "false"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 64000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
    Modeline "1920x1200_60" 193.25 1920 2056 2256 2592 1200 1203 1209 1245 -hsync +vsync
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "1920x1200_60"
    EndSubSection
EndSection
CONF

number=90
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
    number=$((number + 1))
done

Xorg ":$number" -config "$work/xorg.conf" -noreset -nolisten tcp -novtswitch -sharevts \
    -logfile "$work/xorg.log" >"$work/xorg.out" 2>&1 &
xorg_pid=$!

for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$number" ] && break
    if ! kill -0 "$xorg_pid" 2>/dev/null; then
        echo "Xorg with the dummy driver did not start:" >&2
        tail -20 "$work/xorg.log" >&2
        exit 1
    fi
    sleep 0.1
done

echo "== Xorg, dummy driver"
DISPLAY=":$number" measure
