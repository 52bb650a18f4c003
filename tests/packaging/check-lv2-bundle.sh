#!/usr/bin/env bash
# Reads the built LV2 bundle with lilv's own tools, as LV2 hosts do: the plug-in
# is listed, its ports are stereo audio in and out and the parameters'
# control ports, the five programs are there as presets by name, and LV2's own
# validator finds no error in its metadata.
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

# The five parameters are input control ports, with the symbols, names, ranges
# and defaults the plug-in declares (lv2info prints each port's block), and no
# longer also patch properties. Each default is a new instance's value (the
# program Air), so a host showing the defaults shows what the plug-in plays.
port_block() {
    awk -v symbol="$1" '/^\tPort [0-9]+:$/ { if (found) exit; block = "" }
        { block = block $0 "\n" }
        $1 == "Symbol:" && $2 == symbol { found = 1 }
        END { if (found) printf "%s", block }' <<<"$info"
}
parameter_ports=("size Size 0.1791 0 1" "amount Amount 0.2232 0 1" "density Density 0.5 0 1" "tone Tone 0.8 0 1"
                 "outputGain Output_Gain 0 -24 12")
# The control ports the framework's LV2 wrapper adds beside the parameters' own.
wrapper_control_ports="latency freeWheeling enabled"
for expected in "${parameter_ports[@]}"; do
    read -r symbol name default minimum maximum <<<"$expected"
    name="${name//_/ }"
    block="$(port_block "$symbol")"
    [ -n "$block" ] || fail "no port with the symbol $symbol"
    grep -q "lv2core#InputPort" <<<"$block" || fail "$symbol is not an input port"
    grep -q "lv2core#ControlPort" <<<"$block" || fail "$symbol is not a control port"
    grep -q "Name:[[:space:]]*$name$" <<<"$block" || fail "$symbol is not named $name"
    for field in "Minimum $minimum" "Maximum $maximum" "Default $default"; do
        read -r key value <<<"$field"
        actual="$(sed -n "s/^[[:space:]]*$key:[[:space:]]*//p" <<<"$block")"
        awk -v a="$actual" -v e="$value" 'BEGIN { exit !(a != "" && a + 0 == e + 0) }' \
            || fail "$symbol: $key is '$actual', expected $value"
    done
done
control_ports=$((${#parameter_ports[@]} + $(wc -w <<<"$wrapper_control_ports")))
[ "$(grep -c "lv2core#ControlPort" <<<"$info")" -eq "$control_ports" ] \
    || fail "$control_ports control ports expected: ${#parameter_ports[@]} for the parameters, and $wrapper_control_ports"
grep -q "units:unit units:db" <<<"$(awk '/lv2:symbol "outputGain"/ { found = 1 } found { print } found && /\]/ { exit }' "$bundle/dsp.ttl")" \
    || fail "Output Gain's port is not in dB"
! grep -q "patch:writable\|a lv2:Parameter" "$bundle/dsp.ttl" || fail "the parameters are still patch properties"

# Each of the five factory presets gives every parameter's port a value.
[ "$(grep -c "pset:value" "$bundle/manifest.ttl")" -eq $((5 * ${#parameter_ports[@]})) ] \
    || fail "${#parameter_ports[@]} port values per preset expected"

# LV2's own validator, with Debian's LV2 schemas, finds no error in the bundle.
validation="$(lv2_validate "$bundle"/*.ttl 2>&1)" || true
echo "$validation" | tail -n 1
grep -q "^error" <<<"$validation" && fail "lv2_validate: $(grep -A3 "^error" <<<"$validation")"
grep -q "Found 0 errors" <<<"$validation" || fail "lv2_validate did not run: $validation"
grep -q "file://" <<<"$(grep -i "author" <<<"$info")" && fail "an author field points into the bundle"
echo "LV2 bundle OK"
