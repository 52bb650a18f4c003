#!/usr/bin/env bash
# How often the plug-in's own threads wake while it sits idle, loaded in a
# host with no window open and nothing to play: the LV2 bundle in jalv
# (Debian's LV2 host) on a private JACK server with its dummy driver at 48 kHz
# in blocks of 256, and the VST3 module in a bare host that processes silence
# at the same pace (benchmarks/IdleVst3Host.cpp). Counts each thread's
# voluntary context switches over a stretch of seconds (/proc/PID/task/*/status).
# A thread is the plug-in's when a library inside the plug-in's bundle started
# it: gdb reads each thread's start routine once, before the count begins.
#
#     bash scripts/measure-idle-wakeups.sh [seconds] [another LV2 plug-in's URI]
#
# The second argument loads an LV2 plug-in installed on this machine in the
# same way, to compare with. KESTRANE_LV2 and KESTRANE_VST3 may name another
# build's bundle and module.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-10}"
other_uri="${2:-}"
lv2_bundle="${KESTRANE_LV2:-build/Kestrane_artefacts/Release/LV2/Kestrane.lv2}"
vst3_module="${KESTRANE_VST3:-build/Kestrane_artefacts/Release/VST3/Kestrane.vst3}"
idle_host=build/benchmarks/KestraneIdleVst3Host
kestrane_uri="urn:ferrowaudio:kestrane"

for tool in jalv jackd jack_wait gdb; do
    command -v "$tool" >/dev/null || { echo "$tool missing: run scripts/install-deps.sh" >&2; exit 1; }
done
if [ -z "${KESTRANE_VST3:-}" ]; then
    cmake --build build --target KestraneIdleVst3Host Kestrane_LV2 >&2
fi

work="$(mktemp -d)"
export JACK_DEFAULT_SERVER="kestrane-idle-$$"   # never a user's own server
export JACK_NO_AUDIO_RESERVATION=1

pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# The threads whose start routine (the frame below the thread library's own
# two, start_thread and clone) lies in a library inside an LV2 or VST3 bundle.
plugin_threads() {
    gdb -p "$1" -batch -nx -ex "set width 0" -ex "thread apply all bt" 2>/dev/null | awk '
        function finish() { if (n >= 3 && frames[n - 3] ~ /from .*(\.lv2|\.vst3\/Contents\/[^\/]+)\/[^\/]+$/) print lwp }
        /^Thread [0-9]+ \(Thread / { finish(); match ($0, /LWP [0-9]+/); lwp = substr ($0, RSTART + 4, RLENGTH - 4); n = 0; next }
        /^#[0-9]+ / { frames[n++] = $0 }
        END { finish() }'
}

voluntary_switches() {
    for status in /proc/"$1"/task/*/status; do
        awk -v task="$(basename "$(dirname "$status")")" '/^voluntary_ctxt_switches:/ { print task, $2 }' "$status" 2>/dev/null || true
    done
}

# Counts over the stretch and prints one line: the plug-in's threads, then the whole process.
measure() {
    local label="$1" pid="$2"
    local own before after
    own="$(plugin_threads "$pid" | tr '\n' ' ')"
    before="$(voluntary_switches "$pid")"
    sleep "$seconds"
    after="$(voluntary_switches "$pid")"
    kill -0 "$pid" 2>/dev/null || { echo "$label: the host ended during the count" >&2; exit 1; }

    awk -v label="$label" -v seconds="$seconds" -v own="$own" '
        BEGIN { split (own, list, " "); for (i in list) mine[list[i]] = 1 }
        FNR == NR { start[$1] = $2; next }
        ($1 in start) {
            delta = $2 - start[$1]; total += delta
            if ($1 in mine) { plugin += delta; threads++; detail = detail sprintf (" %.1f", delta / seconds) }
        }
        END {
            printf "%-34s plug-in threads: %6.1f wake-ups/s (%d threads:%s)   whole host process: %6.1f/s\n",
                   label, plugin / seconds, threads, detail, total / seconds
        }' <(echo "$before") <(echo "$after")
}

jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null 2>&1 || { cat "$work/jackd.log" >&2; echo "no JACK server" >&2; exit 1; }

# jalv runs until its standard input ends: it reads from a pipe this script
# holds open and never writes to.
mkfifo "$work/jalv-input"
exec 3<>"$work/jalv-input"

run_jalv() {
    local label="$1" uri="$2" lv2_path="$3"
    local host_pid
    LV2_PATH="$lv2_path" jalv "$uri" <"$work/jalv-input" >"$work/jalv.log" 2>&1 &
    host_pid=$!
    pids+=("$host_pid")
    for _ in $(seq 1 100); do
        grep -q "^Block length:" "$work/jalv.log" 2>/dev/null && break
        kill -0 "$host_pid" 2>/dev/null || { cat "$work/jalv.log" >&2; echo "jalv ended" >&2; exit 1; }
        sleep 0.1
    done
    sleep 2   # settled: the plug-in's start is not what is measured
    measure "$label" "$host_pid"
    kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null || true
}

run_jalv "LV2, jalv (48 kHz, 256)" "$kestrane_uri" "$(cd "$(dirname "$lv2_bundle")" && pwd)"
if [ -n "$other_uri" ]; then
    run_jalv "$other_uri, jalv" "$other_uri" "${LV2_PATH:-$HOME/.lv2:/usr/local/lib/lv2:/usr/lib/lv2}"
fi

"$idle_host" "$vst3_module" $((seconds + 10)) >"$work/vst3.log" 2>&1 &
host_pid=$!
pids+=("$host_pid")
for _ in $(seq 1 100); do
    grep -q "^idle" "$work/vst3.log" 2>/dev/null && break
    kill -0 "$host_pid" 2>/dev/null || { cat "$work/vst3.log" >&2; echo "the VST3 host ended" >&2; exit 1; }
    sleep 0.1
done
sleep 2
measure "VST3, bare host (48 kHz, 256)" "$host_pid"
wait "$host_pid"
