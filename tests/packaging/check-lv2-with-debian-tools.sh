#!/usr/bin/env bash
# Runs the built LV2 bundle through Debian's own LV2 tools, as a user would,
# and holds what they render to what kestrane-render renders with the same
# values, sample for sample:
#   lv2apply [-c SYMBOL VALUE]...  any subset of the five control ports, for a table of settings
#   lv2file [-P Air -p size:0.9]  a host without the options and block length
#                                 features, with a preset and a value of its own
#   lv2file -P Hall               a factory preset
# Files are compared as 32-bit float samples, the plug-in's own output (which
# lv2file would otherwise clip at full scale).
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

# Any subset of the five control ports given with -c: the ports left out hold
# their defaults, which are a new instance's values (the program Air), so
# kestrane-render gets just the options given. Size, Amount, Density and Tone
# are plain values from 0 to 1, Output Gain is in dB.
declare -A option_of=([size]=--size [amount]=--amount [density]=--density [tone]=--tone [outputGain]=--output-gain)
settings=(
    ""
    "size 0.9"
    "outputGain -6"
    "amount 1 tone 0.3"
    "density 1 tone 1 outputGain 6.5"
    "size 0.6 amount 0 density 0 tone 0 outputGain -24"
    "size 1 amount 0.33 density 0.61 tone 0.07 outputGain 12"
)
for row in "${settings[@]}"; do
    read -ra pairs <<<"$row"
    port_values=() options=()
    for ((i = 0; i < ${#pairs[@]}; i += 2)); do
        port_values+=(-c "${pairs[i]}" "${pairs[i + 1]}")
        options+=("${option_of[${pairs[i]}]}" "${pairs[i + 1]}")
    done
    "$render" "$input" "$work/render.wav" "${options[@]}" >/dev/null
    lv2apply -i "$input" -o "$work/lv2apply.wav" "${port_values[@]}" "$uri" || fail "lv2apply refused to run (${row:-no values})"
    same_samples "$work/lv2apply.wav" "$work/render.wav" || fail "lv2apply with ${row:-no values} renders other samples"
    echo "lv2apply, ${row:-no values}: the same samples as kestrane-render ${options[*]}"
done

# lv2file offers neither the options nor the bounded block length feature,
# runs blocks of its own size, and connects the ports after activating the
# plug-in. Left at their defaults, the ports give the program a new instance
# starts with (Air, as kestrane-render's).
"$render" "$input" "$work/render.wav" >/dev/null
lv2file --ignore-clipping -i "$input" -o "$work/lv2file.wav" "$uri" >/dev/null || fail "lv2file refused to run"
same_samples "$work/lv2file.wav" "$work/render.wav" || fail "lv2file with the ports at their defaults renders other samples than Air"
echo "lv2file: the same samples as kestrane-render (Air)"

# lv2file sets the ports after activating the plug-in, so a value given with
# -p reaches it with its first block, where a new Size fades in over 30 ms (in
# silence, with no sound of its own). From an input that starts with 0.2 s of
# silence, Air with Size 0.9 gives kestrane-render's samples.
silent_wav() {  # FILE FRAMES: 32-bit float stereo at 48 kHz, all zeros
    local bytes=$(($2 * 8))
    le32() { printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
    le16() { printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
    {
        printf "RIFF$(le32 $((36 + bytes)))WAVEfmt $(le32 16)$(le16 3)$(le16 2)$(le32 48000)$(le32 384000)$(le16 8)$(le16 32)data$(le32 "$bytes")"
        head -c "$bytes" /dev/zero
    } >"$1"
}
silent_wav "$work/silence.wav" 9600
sndfile-concat "$work/silence.wav" "$input" "$work/late.wav" >/dev/null
"$render" "$work/late.wav" "$work/render.wav" --program Air --size 0.9 >/dev/null
lv2file --ignore-clipping -i "$work/late.wav" -o "$work/lv2file.wav" -P Air -p size:0.9 "$uri" >/dev/null || fail "lv2file refused to run"
same_samples "$work/lv2file.wav" "$work/render.wav" || fail "lv2file -P Air -p size:0.9 renders other samples"
echo "lv2file -P Air -p size:0.9: the same samples as kestrane-render"

"$render" "$input" "$work/render.wav" --program Hall >/dev/null
lv2file --ignore-clipping -i "$input" -o "$work/lv2file.wav" -P Hall "$uri" >/dev/null || fail "lv2file refused the preset Hall"
same_samples "$work/lv2file.wav" "$work/render.wav" || fail "lv2file -P Hall renders other samples than the program Hall"
echo "lv2file -P Hall: the same samples as kestrane-render --program Hall"
