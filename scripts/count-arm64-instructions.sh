#!/usr/bin/env bash
# Counts the instructions an aarch64 program executes under qemu-user, in all
# and by function: qemu logs each block of code it translates (with its
# function's name and instructions) and each time a block runs, with block
# chaining off so that every run is logged; the log goes through a pipe into
# awk, never onto the disk. No ARM processor is needed, nor qemu's plug-ins
# (Debian's qemu ships none).
#
#   bash scripts/count-arm64-instructions.sh [--top N] PROGRAM [ARGUMENTS]
#
# Prints "total N" and then the N functions (20 unless given) that ran the
# most instructions: count and name. Slower than the program by about 20 times.
set -euo pipefail
cd "$(dirname "$0")/.."

top=20
if [ "${1:-}" = --top ]; then
    top="$2"
    shift 2
fi

log=$(mktemp -u)
mkfifo "$log"
trap 'rm -f "$log"' EXIT

scripts/run-aarch64.sh -d in_asm,exec,nochain -D "$log" "$@" >/dev/null &
program=$!

# Translated blocks: "IN: function", one line per instruction starting with its
# address, a blank line. Runs: "Trace 0: host [cs_base/pc/flags/cflags]".
awk -v top="$top" '
    function address(text) { sub(/^0x0*/, "", text); sub(/^0*/, "", text); sub(/:$/, "", text); return text }
    /^IN:/          { name = substr($0, 5); if (name == "") name = "?"; start = ""; count = 0; inBlock = 1; next }
    inBlock && /^0x[0-9a-f]+:/ { if (start == "") start = address($1); ++count; next }
    inBlock && /^$/ { if (start != "") { size[start] = count; function_of[start] = name }; inBlock = 0; next }
    /^Trace /       { split($0, fields, "/"); pc = address(fields[2]); total += size[pc]; by[function_of[pc]] += size[pc] }
    END {
        printf "total %d\n", total
        for (f in by) printf "%d %s\n", by[f], f | "sort -rn | head -n " top
    }' <"$log"

wait "$program"
