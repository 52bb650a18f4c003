#!/usr/bin/env bash
# Reads the built LV2 bundle with lilv's own tools, as LV2 hosts do: the plug-in
# is listed as a reverb, its ports are stereo audio in and out, the five
# parameters' control ports in their units and the host's bypass, the five
# programs are there as presets by name, and LV2's own validator finds no
# error in its metadata.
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

# The class, as hosts that list plug-ins by class read it through lilv (its
# label comes from the LV2 core schema, in the system's LV2 folder).
class="$(LV2_PATH="$LV2_PATH:/usr/lib/lv2" lv2info "$uri" | sed -n 's/^\tClass:[[:space:]]*//p')"
[ "$class" = "Reverb Plugin" ] || fail "lilv reads the class '$class', not Reverb Plugin"
grep -q "^[[:space:]]*lv2:minorVersion 4 ;" "$bundle/dsp.ttl" && grep -q "^[[:space:]]*lv2:microVersion 0 ;" "$bundle/dsp.ttl" \
    || fail "the bundle's LV2 version is not 0.4.0 (ports in their units, from 0.2.2's ports 0 to 1)"
[ "$(grep -c "lv2core#AudioPort" <<<"$info")" -eq 4 ] || fail "four audio ports expected"
[ "$(grep -c "Symbol:[[:space:]]*audio_in_[12]$" <<<"$info")" -eq 2 ] || fail "two audio inputs expected"
[ "$(grep -c "Symbol:[[:space:]]*audio_out_[12]$" <<<"$info")" -eq 2 ] || fail "two audio outputs expected"

presets="$(sed -n '/Presets:/,/^$/p' <<<"$info" | sed 's/Presets://' | tr -d '[:blank:]' | grep -v '^$' | sort | tr '\n' ' ')"
[ "$presets" = "Air Booth Hall Plate Snap " ] || fail "presets are '$presets'"

# The five parameters are input control ports, with the symbols, names, ranges,
# defaults and units the plug-in declares (lv2info prints each port's block),
# and no longer also patch properties: Size, Amount and Density in percent,
# Tone in hertz on a logarithmic scale, Output Gain in dB. Each default is a
# new instance's value (the program Air: Size 17.91 %, Amount 22.32 % at Air's
# positions 0.30 and 0.35 on their skewed ranges, Density 50 %, Tone 200 x 80^0.8
# Hz), so a host showing the defaults shows what the plug-in plays.
port_block() {
    awk -v symbol="$1" '/^\tPort [0-9]+:$/ { if (found) exit; block = "" }
        { block = block $0 "\n" }
        $1 == "Symbol:" && $2 == symbol { found = 1 }
        END { if (found) printf "%s", block }' <<<"$info"
}
parameter_ports=("size Size 17.91 0 100 pc" "amount Amount 22.32 0 100 pc" "density Density 50 0 100 pc"
                 "tone Tone 6660.424 200 16000 hz logarithmic" "outputGain Output_Gain 0 -24 12 db")
# The control ports the framework's LV2 wrapper adds beside the parameters' own.
wrapper_control_ports="enabled"
for expected in "${parameter_ports[@]}"; do
    read -r symbol name default minimum maximum unit scale <<<"$expected"
    name="${name//_/ }"
    block="$(port_block "$symbol")"
    [ -n "$block" ] || fail "no port with the symbol $symbol"
    grep -q "lv2core#InputPort" <<<"$block" || fail "$symbol is not an input port"
    grep -q "lv2core#ControlPort" <<<"$block" || fail "$symbol is not a control port"
    grep -q "Name:[[:space:]]*$name$" <<<"$block" || fail "$symbol is not named $name"
    for field in "Minimum $minimum" "Maximum $maximum" "Default $default"; do
        read -r key value <<<"$field"
        actual="$(sed -n "s/^[[:space:]]*$key:[[:space:]]*//p" <<<"$block")"
        awk -v a="$actual" -v e="$value" 'BEGIN { exit !(a != "" && (a - e) ^ 2 <= (1e-6 * (e ^ 2 + 1)) ^ 2) }' \
            || fail "$symbol: $key is '$actual', expected $value"
    done
    ttl_block="$(awk -v line="lv2:symbol \"$symbol\" ;" 'index($0, line) { found = 1 } found { print } found && /\]/ { exit }' "$bundle/dsp.ttl")"
    grep -q "units:unit units:$unit ;" <<<"$ttl_block" || fail "$symbol's port is not in units:$unit"
    if [ -n "$scale" ]; then
        grep -q "port-props#logarithmic" <<<"$block" || fail "$symbol's port is not logarithmic"
    else
        ! grep -q "port-props#logarithmic" <<<"$block" || fail "$symbol's port is logarithmic"
    fi
done

# Beside them only the enabled port, through which hosts bypass a plug-in: no
# latency port (the plug-in has none) and no free-wheeling port (it does not
# act on it), which some hosts show whatever pprop:notOnGUI says.
control_ports=$((${#parameter_ports[@]} + $(wc -w <<<"$wrapper_control_ports")))
[ "$(grep -c "lv2core#ControlPort" <<<"$info")" -eq "$control_ports" ] \
    || fail "$control_ports control ports expected: ${#parameter_ports[@]} for the parameters, and $wrapper_control_ports"
[ -n "$(port_block enabled)" ] && grep -q "lv2core#enabled" <<<"$(port_block enabled)" || fail "no enabled port for the host's bypass"
for symbol in latency freeWheeling; do
    [ -z "$(port_block "$symbol")" ] || fail "the bundle declares a $symbol port"
done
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
