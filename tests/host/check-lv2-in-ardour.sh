#!/usr/bin/env bash
# Runs the built LV2 bundle inside Ardour, headless (Ardour's Lua interpreter,
# ardour7-lua on Debian 12, ardour8-lua on Debian 13, on its dummy audio
# backend: no sound card, no JACK), through ardour-session.lua:
#  - a newly inserted instance shows the program Air's values on Ardour's
#    controls;
#  - an automation lane on Size is heard: a stereo track plays the example
#    twice, the lane holds Size 0.1 for the first half and 0.9 for the second,
#    and Ardour's bounce of the track through the plug-in is held to
#    kestrane-render's renders of the same input at a fixed Size 0.1 and 0.9.
#    Each half must sound like its own Size, while a bounce with the lane off
#    and Size at 0.1 sounds like Size 0.1 throughout.
# Sounds are measured on their wet part: how far a half lies from a render, as
# the RMS of their difference over the RMS of the two renders' difference (0:
# that render, 1: as far as the other Size). Ardour's mixer is not in the path
# (the bounce ends at the plug-in), but no bit-exactness is asked of it.
#
#   bash tests/host/check-lv2-in-ardour.sh BUNDLE_DIR KESTRANE_RENDER EXAMPLE_WAV
set -euo pipefail
bundle="$(cd "$1" && pwd)" render="$2" example="$3"
here="$(cd "$(dirname "$0")" && pwd)"
uri="urn:ferrowaudio:kestrane"
first=0.1 second=0.9

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Ardour sees the bundle's folder and the system's LV2 folder, and keeps its
# configuration in a home of its own.
LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2"
export LV2_PATH
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
other="$(grep -l "$uri" /usr/lib/lv2/*/manifest.ttl 2>/dev/null || true)"
[ -z "$other" ] || fail "another bundle declares $uri ($other); Ardour could load it instead of $bundle"

# LV2 port numbers, which Ardour uses as parameter numbers, by symbol.
declare -A port_of
while read -r symbol port; do port_of[$symbol]=$port; done < <(
    lv2info "$uri" | awk '/^\tPort [0-9]+:/ { port = $2; sub(":", "", port) } /^\t\tSymbol:/ { print $2, port }')
for symbol in size amount density tone outputGain; do
    [ -n "${port_of[$symbol]:-}" ] || fail "lv2info finds no port $symbol in $bundle"
done

# The interpreter of the newest Ardour installed.
ardour_lua="$(compgen -c ardour | grep -E '^ardour[0-9]+-lua$' | sort -uV | tail -n 1)"
[ -n "$ardour_lua" ] || fail "no ardourN-lua: Ardour is not installed"

ardour() {  # LOG ARGS...: the script's messages go to LOG
    local log="$1"
    shift
    if ! timeout -k 10 300 "$ardour_lua" -- "$here/ardour-session.lua" "$@" >"$log" 2>&1 || ! grep -qx "done" "$log"; then
        cat "$log" >&2
        fail "$ardour_lua $1 did not finish"
    fi
}

# The input: the example twice, as 32-bit float stereo at 48 kHz.
input="$work/input.wav"
sox "$example" "$example" -e floating-point -b 32 "$input"
[ "$(soxi -r "$input")/$(soxi -c "$input")" = 48000/2 ] || fail "$example is not stereo at 48 kHz"
frames="$(soxi -s "$input")"

session="$work/session"
ardour "$work/prepare.log" prepare "$session" "$frames"
while read -r _ channel path; do
    sox "$input" -e floating-point -b 32 "$path" remix $((channel + 1))
done < <(grep '^source ' "$work/prepare.log")

ardour "$work/render.log" render "$session" "$uri" "$frames" "${port_of[size]}" "$first" "$second"
grep '^point ' "$work/render.log" | sed 's/^/Size lane /'

# Ardour's controls on a new instance read the program Air's values, as the
# ports hold them: Size and Amount at Air's positions 0.30 and 0.35 on their
# ranges, which give more travel to small values. A wrong value is reported,
# and the automation is still checked below.
declare -A air=([size]=0.1791 [amount]=0.2232 [density]=0.50 [tone]=0.80 [outputGain]=0.0)
wrong_values=0
for symbol in size amount density tone outputGain; do
    read -r _ _ value label < <(grep "^control ${port_of[$symbol]} " "$work/render.log") ||
        fail "Ardour shows no control for port $symbol"
    if awk -v v="$value" -v e="${air[$symbol]}" 'BEGIN { exit !(v - e <= 1e-6 && e - v <= 1e-6) }'; then
        echo "new instance in Ardour: $symbol ($label) = $value"
    else
        echo "FAIL: a new instance's $symbol ($label) reads $value in Ardour instead of ${air[$symbol]}" >&2
        wrong_values=1
    fi
done

# Each bounce as one stereo file of 32-bit floats.
raw() {  # NAME: the bounce NAME's two mono files as raw interleaved floats
    local files=()
    while read -r _ _ _ path; do files+=("$path"); done < <(grep "^bounce $1 " "$work/render.log")
    [ ${#files[@]} = 2 ] || fail "Ardour made no bounce $1"
    sox -V1 -M "${files[@]}" -t f32 "$work/$1.raw"
}
for name in through fixed automated; do raw "$name"; done
sox "$input" -t f32 "$work/input.raw"
cmp -s "$work/input.raw" "$work/through.raw" || fail "the plug-in does not receive the input in Ardour"
echo "Ardour feeds the plug-in the input unchanged"

for size in "$first" "$second"; do
    "$render" "$input" "$work/render-$size.wav" --size "$size" >/dev/null
    sox -V1 "$work/render-$size.wav" -t f32 "$work/render-$size.raw"
done

python3 - "$work" "$frames" "$first" "$second" <<'EOF'
import array, math, sys

work, frames, first, second = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
rate, half = 48000, int(sys.argv[2]) // 2


def samples(name):
    data = array.array("f")
    with open(f"{work}/{name}.raw", "rb") as f:
        data.frombytes(f.read())
    if len(data) != 2 * frames:
        sys.exit(f"FAIL: {name} holds {len(data) // 2} frames instead of {frames}")
    return data


def rms_difference(a, b, start, end):
    return math.sqrt(sum((a[i] - b[i]) ** 2 for i in range(2 * start, 2 * end)) / (2 * (end - start)))


renders = {first: samples(f"render-{first}"), second: samples(f"render-{second}")}
# The first half ends 50 ms before the step; the second leaves the first half's
# tail a second to fade.
halves = {"first half": (rate // 20, half - rate // 20, first), "second half": (half + rate, frames, second)}
failures = []
for bounce, lane in (("automated", f"the lane {first} then {second}"), ("fixed", f"no lane, Size {first}")):
    sound = samples(bounce)
    for half_name, (start, end, lane_size) in halves.items():
        expected = lane_size if bounce == "automated" else first
        other = second if expected == first else first
        wet = rms_difference(renders[first], renders[second], start, end)
        if wet < 1e-4:
            sys.exit(f"FAIL: kestrane-render's Size {first} and {second} sound the same in the {half_name}")
        near = rms_difference(sound, renders[expected], start, end) / wet
        far = rms_difference(sound, renders[other], start, end) / wet
        print(f"Ardour, {lane}, {half_name}: {near:.4f} from Size {expected}, {far:.4f} from Size {other}")
        if not (near < 0.25 and far > 0.75):
            failures.append(f"with {lane}, the {half_name} does not sound like Size {expected} (distance {near:.4f}, and {far:.4f} from Size {other})")
if failures:
    sys.exit("FAIL: " + "; ".join(failures))
EOF
echo "Ardour plays the Size lane"
[ "$wrong_values" = 0 ] || fail "Ardour's controls do not read a new instance's values"
