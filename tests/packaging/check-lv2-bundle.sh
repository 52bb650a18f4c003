#!/usr/bin/env bash
# Reads the built LV2 bundle with lilv's own tools, as LV2 hosts do: the plug-in
# is listed, its ports are stereo audio in and out, and the five programs are
# there as presets by name.
set -euo pipefail
bundle="$1"
export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"
uri="urn:ferrowaudio:kestrane"

fail() { echo "FAIL: $*" >&2; exit 1; }

lv2ls | grep -qx "$uri" || fail "lv2ls does not list $uri"

info="$(lv2info "$uri")"
echo "$info"

grep -q "Name:[[:space:]]*Kestrane$" <<<"$info" || fail "name"
grep -q "Author:[[:space:]]*Ferrow Audio$" <<<"$info" || fail "author"
[ "$(grep -c "lv2core#AudioPort" <<<"$info")" -eq 4 ] || fail "four audio ports expected"
[ "$(grep -c "Symbol:[[:space:]]*audio_in_[12]$" <<<"$info")" -eq 2 ] || fail "two audio inputs expected"
[ "$(grep -c "Symbol:[[:space:]]*audio_out_[12]$" <<<"$info")" -eq 2 ] || fail "two audio outputs expected"

presets="$(sed -n '/Presets:/,/^$/p' <<<"$info" | sed 's/Presets://' | tr -d '[:blank:]' | grep -v '^$' | sort | tr '\n' ' ')"
[ "$presets" = "Air Booth Hall Plate Snap " ] || fail "presets are '$presets'"

# The five parameters, with the ranges and defaults the plug-in declares.
dsp="$bundle/dsp.ttl"
for expected in "Size 0 1 0.35" "Amount 0 1 0.45" "Density 0 1 0.5" "Tone 0 1 0.82" "Output Gain -24 12 0"; do
    read -r -a fields <<<"$expected"
    name="${fields[*]:0:${#fields[@]}-3}"
    block="$(awk -v name="rdfs:label \"$name\" ;" 'index($0, name) { found = 1 } found { print } found && /\.$/ { exit }' "$dsp")"
    [ -n "$block" ] || fail "no parameter labelled $name"
    grep -q "lv2:minimum ${fields[-3]} ;" <<<"$block" || fail "$name minimum"
    grep -q "lv2:maximum ${fields[-2]}" <<<"$block" || fail "$name maximum"
    grep -q "lv2:default ${fields[-1]} ;" <<<"$block" || fail "$name default"
done
[ "$(grep -c "a lv2:Parameter" "$dsp")" -eq 5 ] || fail "five parameters expected"
echo "LV2 bundle OK"
