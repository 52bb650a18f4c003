#!/usr/bin/env bash
# Runs the built LV2 bundle live in jalv, Debian's console LV2 host, through a
# JACK server of the test's own (dummy driver, no sound card): a value given
# with -c and a value typed at jalv's prompt, as a user types it, both reach
# the plug-in's control ports, which jalv lists back with "controls".
set -euo pipefail
bundle="$1"
export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"

source "$(dirname "$0")/private-jack-server.sh"
trap stop_private_jack_server EXIT
fail() { echo "FAIL: $*" >&2; echo "--- jalv said:" >&2; cat "$work/jalv.log" >&2 || true; exit 1; }

start_private_jack_server

# jalv reads its prompt until standard input ends; a fifo holds it open until
# every line has been answered, whatever the machine's speed. Its answers are
# line-buffered (stdbuf), so that each can be waited for as it comes.
mkfifo "$work/prompt"
timeout 120 stdbuf -oL jalv -c size=90 -c outputGain=-6 urn:ferrowaudio:kestrane <"$work/prompt" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
exec 3>"$work/prompt"

answered() { [ "$(grep -c "^outputGain = " "$work/jalv.log" || true)" -ge "$1" ]; }
wait_for() {
    for _ in $(seq 1 600); do
        answered "$1" && return 0
        kill -0 "$jalv_pid" 2>/dev/null || fail "jalv ended"
        sleep 0.1
    done
    fail "jalv did not answer"
}

echo "controls" >&3
wait_for 2      # jalv lists the controls once as it starts, then for "controls"
echo "amount = 25" >&3
echo "controls" >&3
wait_for 3
exec 3>&-
wait "$jalv_pid" || true

# The last listing: the values given with -c and at the prompt, the others at
# their defaults (a new instance's values, the program Air), in the editor's
# units: percent for Size, Amount and Density, hertz for Tone.
listing="$(grep -E "^(> )?(size|amount|density|tone|outputGain) = " "$work/jalv.log" | sed 's/^> //' | tail -n 5)"
expected="size = 90.000000
amount = 25.000000
density = 50.000000
tone = 6660.423828
outputGain = -6.000000"
grep -E "^(> )?[A-Za-z]+ = " "$work/jalv.log" | sed 's/^> //' | tail -n 6 | sed 's/^/jalv lists: /'
[ "$listing" = "$expected" ] || fail "jalv lists
$listing
instead of
$expected"
echo "jalv sets the five ports"
