#!/usr/bin/env bash
# Runs the built LV2 bundle through Debian's own LV2 tools, as a user would,
# and holds what they render to what kestrane-render renders with the same
# values, sample for sample:
#   lv2apply [-c SYMBOL VALUE]...  any subset of the five control ports, in their
#                                  units, for a table of settings; the bypass
#   lv2file [-p size:90]          a host without the options and block length
#                                 features, with a value of its own
#   lv2file -P PRESET             each factory preset, and a preset saved through
#                                 lilv with 0.2.2's ports (0 to 1), as jalv and
#                                 Ardour save them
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
# kestrane-render gets just the options given. The ports are in the editor's
# units: Size, Amount and Density in percent, Tone in hertz, Output Gain in
# dB; each row gives a port's value and the same value as kestrane-render (and
# the editor) reads it.
declare -A option_of=([size]=--size [amount]=--amount [density]=--density [tone]=--tone [outputGain]=--output-gain)
settings=(
    ""
    "size 90 90%"
    "tone 5000 5kHz"
    "outputGain -6 -6"
    "amount 100 100% tone 927 927Hz"
    "density 100 100% tone 16000 16kHz outputGain 6.5 6.5"
    "size 60 60% amount 0 0% density 0 0% tone 200 200Hz outputGain -24 -24"
    "size 100 100% amount 33 33% density 61.5 61.5% tone 1790 1.79kHz outputGain 12 12"
)
for row in "${settings[@]}"; do
    read -ra triples <<<"$row"
    port_values=() options=()
    for ((i = 0; i < ${#triples[@]}; i += 3)); do
        port_values+=(-c "${triples[i]}" "${triples[i + 1]}")
        options+=("${option_of[${triples[i]}]}" "${triples[i + 2]}")
    done
    "$render" "$input" "$work/render.wav" "${options[@]}" >/dev/null
    lv2apply -i "$input" -o "$work/lv2apply.wav" "${port_values[@]}" "$uri" || fail "lv2apply refused to run (${row:-no values})"
    same_samples "$work/lv2apply.wav" "$work/render.wav" || fail "lv2apply with ${row:-no values} renders other samples"
    echo "lv2apply, ${row:-no values}: the same samples as kestrane-render ${options[*]}"
done

# The host's bypass port, which Ardour bypasses through: off, the plug-in
# passes the input through unchanged.
lv2apply -i "$input" -o "$work/bypassed.wav" -c enabled 0 "$uri" || fail "lv2apply refused to run with enabled 0"
same_samples "$work/bypassed.wav" "$input" || fail "lv2apply -c enabled 0 does not give the input unchanged"
echo "lv2apply -c enabled 0: the input unchanged"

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
# silence, Air with Size 90 % gives kestrane-render's samples.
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
"$render" "$work/late.wav" "$work/render.wav" --size 90% >/dev/null
lv2file --ignore-clipping -i "$work/late.wav" -o "$work/lv2file.wav" -p size:90 "$uri" >/dev/null || fail "lv2file refused to run"
same_samples "$work/lv2file.wav" "$work/render.wav" || fail "lv2file -p size:90 renders other samples"
echo "lv2file -p size:90: the same samples as kestrane-render --size 90%"

# A preset restores the plug-in's state and sets the ports; on the first block
# after a restored state the state wins over every port, so each factory
# preset gives its program exactly.
for program in Air Booth Snap Hall Plate; do
    "$render" "$input" "$work/render.wav" --program "$program" >/dev/null
    lv2file --ignore-clipping -i "$input" -o "$work/lv2file.wav" -P "$program" "$uri" >/dev/null || fail "lv2file refused the preset $program"
    same_samples "$work/lv2file.wav" "$work/render.wav" || fail "lv2file -P $program renders other samples than the program $program"
    echo "lv2file -P $program: the same samples as kestrane-render --program $program"
done

# A preset saved through lilv with 0.2.2's bundle, whose ports were 0 to 1
# (tests/data/lv2-preset-0.2.2.lv2, saved with Size 0.61, Amount 0.9, Density
# 0.25, Tone 0.4 and Output Gain +3 dB): its port values would now mean 0.61 %
# and 0.4 Hz, and its state wins over them.
mkdir "$work/presets"
cp -r "$(dirname "$0")/../data/lv2-preset-0.2.2.lv2" "$work/presets/"
"$render" "$input" "$work/render.wav" --size 0.61 --amount 0.9 --density 0.25 --tone 0.4 --output-gain 3 >/dev/null
LV2_PATH="$LV2_PATH:$work/presets" lv2file --ignore-clipping -i "$input" -o "$work/lv2file.wav" -P "Saved with 0.2.2" "$uri" >/dev/null \
    || fail "lv2file refused the preset saved with 0.2.2"
same_samples "$work/lv2file.wav" "$work/render.wav" || fail "the preset saved with 0.2.2 renders other samples than its values"
echo "lv2file -P 'Saved with 0.2.2' (ports 0 to 1): the same samples as kestrane-render with its values"
