#!/usr/bin/env bash
# Runs the built LV2 bundle through Debian's own LV2 tools, as a user would,
# and holds what they render to what kestrane-render renders with the same
# values, sample for sample:
#   lv2apply -c SYMBOL VALUE   each of the five control ports, for a table of settings
#   lv2file -p SYMBOL:VALUE    a host without the options and block length features
#   lv2file -P Hall            a factory preset, applied through the ports
# Files are compared as 32-bit float samples, the plug-in's own output.
set -euo pipefail
bundle="$1" render="$2" example="$3"
export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"
uri="urn:ferrowaudio:kestrane"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The example as 32-bit float, so that no rounding to 16 bits hides a difference.
input="$work/input.wav"
sndfile-convert -float32 "$example" "$input"

samples() { sndfile-convert -float32 "$1" "$2.raw" >/dev/null && echo "$2.raw"; }
same_samples() {
    local a b
    a="$(samples "$1" "$work/a")" b="$(samples "$2" "$work/b")"
    [ "$(stat -c %s "$a")" -gt 100000 ] || fail "$1 holds no audio"
    cmp -s "$a" "$b"
}

# Size, Amount, Density, Tone (plain values, 0 to 1) and Output Gain (dB).
settings=(
    "0.9 0.45 0.5 0.82 0"
    "0.35 1 0.25 0.3 -6"
    "0.05 0.7 1 1 6.5"
    "0.6 0 0 0 -24"
    "1 0.33 0.61 0.07 12"
)
for row in "${settings[@]}"; do
    read -r size amount density tone gain <<<"$row"
    "$render" "$input" "$work/render.wav" --size "$size" --amount "$amount" --density "$density" \
        --tone "$tone" --output-gain "$gain" >/dev/null
    lv2apply -i "$input" -o "$work/lv2apply.wav" -c size "$size" -c amount "$amount" -c density "$density" \
        -c tone "$tone" -c outputGain "$gain" "$uri" || fail "lv2apply refused to run ($row)"
    same_samples "$work/lv2apply.wav" "$work/render.wav" || fail "lv2apply with $row renders other samples"
    echo "lv2apply, $row: the same samples as kestrane-render"
done

# lv2file, which offers neither the options nor the bounded block length
# feature, and runs blocks of its own size.
"$render" "$input" "$work/render.wav" --size 0.9 --amount 0.45 --density 0.5 --tone 0.82 --output-gain 0 >/dev/null
lv2file -i "$input" -o "$work/lv2file.wav" -p size:0.9 "$uri" >/dev/null || fail "lv2file refused to run"
same_samples "$work/lv2file.wav" "$work/render.wav" || fail "lv2file with size 0.9 renders other samples"
echo "lv2file -p size:0.9: the same samples as kestrane-render"

"$render" "$input" "$work/render.wav" --program Hall >/dev/null
lv2file -i "$input" -o "$work/lv2file.wav" -P Hall "$uri" >/dev/null || fail "lv2file refused the preset Hall"
same_samples "$work/lv2file.wav" "$work/render.wav" || fail "lv2file -P Hall renders other samples than the program Hall"
echo "lv2file -P Hall: the same samples as kestrane-render --program Hall"
