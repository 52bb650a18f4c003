#!/usr/bin/env bash
# Runs the Standalone app live through JACK, as a user without a DAW would: a
# private JACK server with its dummy driver (no sound card needed), then the
# app, which must appear as a JACK client with stereo ports wired to the
# server's playback and capture. Needs a display (the test command starts Xvfb).
set -euo pipefail
app="$1"

source "$(dirname "$0")/private-jack-server.sh"     # the app's settings stay in its folder

trap stop_client_and_private_jack_server EXIT

# The app says on standard error which audio device it opened, each time that
# changes ("Kestrane: audio: JACK, device ..."), or that none is open.
audio_device() { sed -n 's/^Kestrane: audio: //p' "$work/app.log" | tail -n 1; }

fail() {
    echo "FAIL: $*" >&2
    local device
    device="$(audio_device)"
    echo "The app's audio device: ${device:-the app has said nothing of one}" >&2
    echo "--- app output:" >&2
    cat "$work/app.log" >&2 || true
    exit 1
}

start_private_jack_server

start_jack_client "$work/app.log" "$app"
app_pid=$client_pid

# First the device: the app opens JACK at its start, or, when the server did
# not answer its first scan in time, as soon as it does. A sanitizer build on a
# loaded machine can take minutes to start: wait as long as the app runs, up
# to five minutes, and stop at once if it opened another device.
deadline=$((SECONDS + 300))
while true; do
    device="$(audio_device)"
    [[ "$device" == "JACK, "* ]] && break
    kill -0 "$app_pid" 2>/dev/null || fail "the app ended"
    [[ -z "$device" || "$device" == "no audio device open"* ]] || fail "the app opened another audio device than JACK"
    [ "$SECONDS" -lt "$deadline" ] || fail "the app opened no JACK device in 300 s"
    sleep 0.5
done

# Then the ports: registered when the device opens, wired when it starts.
wired() {
    local ports="$1"
    for port in Kestrane:in_1 Kestrane:in_2 Kestrane:out_1 Kestrane:out_2; do
        grep -qx "$port" <<<"$ports" || { echo "no JACK port $port"; return 1; }
    done
    grep -A1 -x "Kestrane:out_1" <<<"$ports" | grep -q "system:playback_1" || { echo "out_1 is not wired to playback"; return 1; }
    grep -A1 -x "Kestrane:out_2" <<<"$ports" | grep -q "system:playback_2" || { echo "out_2 is not wired to playback"; return 1; }
}

missing="nothing seen yet"
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ]; do
    ports="$(jack_lsp -c 2>/dev/null || true)"
    missing="$(wired "$ports")" && break
    kill -0 "$app_pid" 2>/dev/null || fail "the app ended"
    sleep 0.2
done
[ -z "$missing" ] || fail "$missing"
echo "$ports"

sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the app ended while running through JACK"
echo "Standalone runs through JACK: $(audio_device)"
