#!/usr/bin/env bash
# Runs the built LV2 bundle inside Ardour, headless (Ardour's Lua interpreter,
# ardour7-lua on Debian 12, ardour8-lua on Debian 13, on its dummy audio
# backend: no sound card, no JACK), through ardour-session.lua:
#  - a newly inserted instance shows the program Air's values on Ardour's
#    controls;
#  - an automation lane on Size is heard: a stereo track plays the example
#    twice, the lane holds Size 10 % for the first half and 90 % for the second,
#    and Ardour's bounce of the track through the plug-in is held to
#    kestrane-render's renders of the same input at a fixed Size 10 % and 90 %.
#    Each half must sound like its own Size, while a bounce with the lane off
#    and Size at 10 % sounds like Size 10 % throughout;
#  - a session Ardour saved with 0.2.2's bundle, whose ports were 0 to 1
#    (tests/data/ardour-session-0.2.2), opens with its values: the bounce
#    sounds like kestrane-render with them, not like its port values read in
#    today's units.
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
first=10 second=90  # Size in percent, as its port takes it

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
# ports hold them, in percent and hertz: Size and Amount at Air's positions
# 0.30 and 0.35 on their ranges, which give more travel to small values. A wrong value is reported,
# and the automation is still checked below.
declare -A air=([size]=17.91 [amount]=22.32 [density]=50 [tone]=6660.424 [outputGain]=0.0)
wrong_values=0
for symbol in size amount density tone outputGain; do
    read -r _ _ value label < <(grep "^control ${port_of[$symbol]} " "$work/render.log") ||
        fail "Ardour shows no control for port $symbol"
    if awk -v v="$value" -v e="${air[$symbol]}" 'BEGIN { exit !((v - e) ^ 2 <= (1e-6 * (e ^ 2 + 1)) ^ 2) }'; then
        echo "new instance in Ardour: $symbol ($label) = $value"
    else
        echo "FAIL: a new instance's $symbol ($label) reads $value in Ardour instead of ${air[$symbol]}" >&2
        wrong_values=1
    fi
done

# Each bounce as one stereo file of 32-bit floats.
raw() {  # NAME [LOG]: the bounce NAME's two mono files (named in LOG) as raw interleaved floats
    local files=()
    while read -r _ _ _ path; do files+=("$path"); done < <(grep "^bounce $1 " "${2:-$work/render.log}")
    [ ${#files[@]} = 2 ] || fail "Ardour made no bounce $1"
    sox -V1 -M "${files[@]}" -t f32 "$work/$1.raw"
}
for name in through fixed automated; do raw "$name"; done
sox "$input" -t f32 "$work/input.raw"
cmp -s "$work/input.raw" "$work/through.raw" || fail "the plug-in does not receive the input in Ardour"
echo "Ardour feeds the plug-in the input unchanged"

for size in "$first" "$second"; do
    "$render" "$input" "$work/render-$size.wav" --size "$size%" >/dev/null
    sox -V1 "$work/render-$size.wav" -t f32 "$work/render-$size.raw"
done

# The bounces' samples and the measure of their distance, for both checks below.
cat >"$work/sounds.py" <<'EOF'
import array, math, sys


def samples(work, name, frames):
    data = array.array("f")
    with open(f"{work}/{name}.raw", "rb") as f:
        data.frombytes(f.read())
    if len(data) != 2 * frames:
        sys.exit(f"FAIL: {name} holds {len(data) // 2} frames instead of {frames}")
    return data


def rms_difference(a, b, start, end):
    return math.sqrt(sum((a[i] - b[i]) ** 2 for i in range(2 * start, 2 * end)) / (2 * (end - start)))
EOF

python3 - "$work" "$frames" "$first" "$second" <<'EOF'
import sys

work, frames, first, second = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
rate, half = 48000, int(sys.argv[2]) // 2
sys.path.insert(0, work)
import sounds
from sounds import rms_difference


def samples(name):
    return sounds.samples(work, name, frames)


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

# A session Ardour saved with 0.2.2's bundle (tests/data/ardour-session-0.2.2:
# the track "In" with a region of 24000 frames and the plug-in, saved with Size
# 0.61, Amount 0.9, Density 0.25, Tone 0.4 and Output Gain +3 dB on Ardour's
# controls, which were 0 to 1 then). Its port values would now mean 0.61 %,
# 0.4 Hz (limited to 200 Hz) and so on; the state it restores wins over them. Ardour's controls
# keep the saved numbers (a plug-in cannot write its input ports), but the
# bounce of the region through the plug-in sounds like kestrane-render with
# the saved values. (Ardour runs the plug-in before it restores the state, so
# the values glide in its silent blocks first: the bounce is not bit-exact.)
old="$work/saved-with-0.2.2"
cp -r "$here/../data/ardour-session-0.2.2" "$old"
mkdir -p "$old/interchange/s/audiofiles"
old_frames=24000
for channel in 1 2; do
    side=$([ "$channel" = 1 ] && echo L || echo R)
    sox "$input" -e floating-point -b 32 "$old/interchange/s/audiofiles/input%$side.wav" trim 0s "${old_frames}s" remix "$channel"
done
ardour "$work/reopen.log" reopen "$old" "$old_frames"
grep '^control ' "$work/reopen.log" | sed 's/^control [0-9]* /Ardour, session saved with 0.2.2, control: /'
raw saved "$work/reopen.log"
sox "$input" -e floating-point -b 32 "$work/old-input.wav" trim 0s "${old_frames}s"
"$render" "$work/old-input.wav" "$work/render-saved.wav" --size 0.61 --amount 0.9 --density 0.25 --tone 0.4 --output-gain 3 >/dev/null
"$render" "$work/old-input.wav" "$work/render-ports.wav" --size 0.61% --amount 0.9% --density 0.25% --tone 200Hz --output-gain 3 >/dev/null
for name in saved ports; do sox -V1 "$work/render-$name.wav" -t f32 "$work/render-$name.raw"; done
python3 - "$work" "$old_frames" <<'EOF'
import sys

work, frames = sys.argv[1], int(sys.argv[2])
sys.path.insert(0, work)
from sounds import rms_difference, samples

bounce, saved, ports = (samples(work, name, frames) for name in ("saved", "render-saved", "render-ports"))
apart = rms_difference(saved, ports, 0, frames)
if apart < 1e-4:
    sys.exit("FAIL: the saved values and their port values read in today's units sound the same")
near = rms_difference(bounce, saved, 0, frames) / apart
print(f"Ardour, session saved with 0.2.2: {near:.6f} from its saved values, "
      f"{rms_difference(bounce, ports, 0, frames) / apart:.4f} from its port values in today's units")
if not near < 0.05:
    sys.exit(f"FAIL: the session saved with 0.2.2 does not sound like its saved values (distance {near:.6f})")
EOF
echo "Ardour opens a session saved with 0.2.2 with its values"
