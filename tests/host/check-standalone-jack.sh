#!/usr/bin/env bash
# Runs the Standalone app live through JACK, as a user without a DAW would: a
# private JACK server with its dummy driver (no sound card needed), then the
# app, which must appear as a JACK client with stereo ports wired to the
# server's playback and capture. Needs a display (the test command starts Xvfb).
set -euo pipefail
app="$1"

work="$(mktemp -d)"
export HOME="$work"                                 # the app's settings stay in here
export JACK_DEFAULT_SERVER="kestrane-test-$$"       # never a user's own server
export JACK_NO_AUDIO_RESERVATION=1

jackd_pid="" app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
    [ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; echo "--- app output:" >&2; cat "$work/app.log" >&2 || true; exit 1; }

jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
jack_wait -w -t 10 >/dev/null || { cat "$work/jackd.log" >&2; echo "FAIL: no JACK server" >&2; exit 1; }

"$app" >"$work/app.log" 2>&1 &
app_pid=$!

# The app registers its ports, then wires them. Both can take a while in a
# sanitizer build on a loaded machine: wait for the whole picture, up to a
# minute, and say what is missing if it never comes.
wired() {
    local ports="$1"
    for port in Kestrane:in_1 Kestrane:in_2 Kestrane:out_1 Kestrane:out_2; do
        grep -qx "$port" <<<"$ports" || { echo "no JACK port $port"; return 1; }
    done
    grep -A1 -x "Kestrane:out_1" <<<"$ports" | grep -q "system:playback_1" || { echo "out_1 is not wired to playback"; return 1; }
    grep -A1 -x "Kestrane:out_2" <<<"$ports" | grep -q "system:playback_2" || { echo "out_2 is not wired to playback"; return 1; }
}

missing="nothing seen yet"
for _ in $(seq 1 300); do
    ports="$(jack_lsp -c 2>/dev/null || true)"
    missing="$(wired "$ports")" && break
    kill -0 "$app_pid" 2>/dev/null || fail "the app ended"
    sleep 0.2
done
[ -z "$missing" ] || fail "$missing"
echo "$ports"

sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the app ended while running through JACK"
echo "Standalone runs through JACK"
