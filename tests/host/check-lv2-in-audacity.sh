#!/usr/bin/env bash
# Runs the built LV2 bundle inside Audacity 3.2 (Debian's), driven through its
# scripting module mod-script-pipe on the test display: the example, as 32-bit
# float stereo at 48 kHz, is imported, the effect is applied with the values
# its dialog shows for a new instance (no parameters are given), and the
# export, as 32-bit float WAV, must hold exactly the samples kestrane-render
# writes with no options (the program Air). Audacity's path is bit-exact for
# float tracks: import, the effect's blocks and a float export neither
# convert, dither nor mix.
#
# Audacity 3.2's quirks, which this script works around:
#  - Its scripting cannot set an LV2 effect's parameters: values given on the
#    command line (or a factory preset) are taken without a word and ignored,
#    for any LV2 plug-in. So only a new instance's values are checked here.
#  - On its first start it checks every plug-in it finds in helper processes
#    ("audacity --host PORT") that read the same settings, so they load
#    mod-script-pipe too and recreate its pipes under Audacity's feet, which
#    then never answers. So Audacity starts twice: once with the module off,
#    to register the plug-ins (the first start's only work), and once with it
#    on, finding nothing new and so starting no helper.
#  - The pipes have one fixed name per user, so one check at a time holds a
#    lock. Until the project window is up, every command is dropped and
#    answered with an empty line alone.
#  - It appends its own folders to LV2_PATH ($HOME/.lv2 and the system's),
#    keeping ours first; no other bundle may declare the same plug-in.
#
#   bash tests/host/check-lv2-in-audacity.sh BUNDLE_DIR KESTRANE_RENDER EXAMPLE_WAV
set -euo pipefail
bundle="$(cd "$1" && pwd)" render="$2" example="$3"
uri="urn:ferrowaudio:kestrane"
command_id="Kestrane" # Audacity's scripting name for the plug-in: its name, CamelCased
module=/usr/lib/audacity/modules/mod-script-pipe.so
pipes="/tmp/audacity_script_pipe"

work="$(mktemp -d)"
audacity_pid=""
stop_audacity() {
    if [ -n "$audacity_pid" ]; then
        kill "$audacity_pid" 2>/dev/null || true
        wait "$audacity_pid" 2>/dev/null || true
        audacity_pid=""
    fi
}
trap 'stop_audacity; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in audacity xwininfo python3 sox flock; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -f "$module" ] || fail "Audacity's scripting module $module is missing"
[ -n "${DISPLAY:-}" ] || fail "no display: run under scripts/with-test-display.sh"

# Audacity sees the bundle's folder before its own ones.
LV2_PATH="$(dirname "$bundle")"
export LV2_PATH
other="$(grep -l "$uri" {/usr/local/lib64,/usr/lib64,/usr/local/lib,/usr/lib}/lv2/*/manifest.ttl 2>/dev/null || true)"
[ -z "$other" ] || fail "another bundle declares $uri ($other); Audacity could load it instead of $bundle"

# Audacity keeps its settings, plug-in list and project files in a home of its own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share"
config="$XDG_CONFIG_HOME/audacity"
mkdir -p "$config"

write_settings() { # SCRIPTING (1 on, 0 off) PROJECT_FOLDER
    mkdir -p "$2"
    cat >"$config/audacity.cfg" <<EOF
PrefsVersion=1.1.1r1
[Version]
Major=3
Minor=2
Micro=4
[GUI]
ShowSplashScreen=0
EmptyCanBeDirty=0
[Directories]
TempDir=$2
[SamplingRate]
DefaultProjectSampleRate=48000
[FileFormats/ExportFormat_SF1_Type]
WAV_10000=6
[Module]
mod-script-pipe=$1
[ModulePath]
mod-script-pipe=$module
[ModuleDateTime]
mod-script-pipe=$(date -r "$module" +%Y-%m-%dT%H:%M:%S)
EOF
}
# The settings, by key: no welcome dialog; a project without tracks closes
# without asking to be saved; project files (whose leftovers would bring the
# recovery dialog up) in our own folder; a WAV export as 32-bit float
# (SF_FORMAT_FLOAT); the module enabled (1) only if its file's date is the one
# recorded, else Audacity asks about it.

start_audacity() { # LOG
    timeout 600 audacity >"$1" 2>&1 &
    audacity_pid=$!
}
until_ready() { # WHAT SECONDS CONDITION...: waits for CONDITION while Audacity runs
    local what="$1" seconds="$2"
    shift 2
    for _ in $(seq 1 $((seconds * 5))); do
        "$@" && return 0
        kill -0 "$audacity_pid" 2>/dev/null || fail "Audacity ended before $what"
        sleep 0.2
    done
    fail "Audacity did not reach $what within $seconds s"
}

# First start: the plug-ins registered (the list is saved once the search
# ends, and the project window opens only after it), then Audacity ended.
started=$SECONDS
write_settings 0 "$work/projects-1"
start_audacity "$work/register.log"
registered() {
    grep -qx "Path=$uri" "$config/pluginregistry.cfg" 2>/dev/null &&
        xwininfo -root -tree | grep -q '"Audacity": ("audacity"'
}
until_ready "its project window with $uri registered" 300 registered
stop_audacity
grep -A8 -x "Path=$uri" "$config/pluginregistry.cfg" | grep -qx "Valid=1" || fail "Audacity finds $uri invalid"
echo "Audacity registers $uri from $bundle ($((SECONDS - started)) s)"

# The input: the example as 32-bit float stereo at 48 kHz.
input="$work/input.wav"
sox "$example" -e floating-point -b 32 "$input"
[ "$(soxi -r "$input")/$(soxi -c "$input")" = 48000/2 ] || fail "$example is not stereo at 48 kHz"
output="$work/audacity.wav"

# Second start, scripted; one at a time, as the pipes' names are per user.
exec 9>"$pipes.lock.$(id -u)"
flock -w 900 9 || fail "another check kept Audacity's pipes for 15 minutes"
rm -f "$pipes.to.$(id -u)" "$pipes.from.$(id -u)"
write_settings 1 "$work/projects-2"
start_audacity "$work/audacity.log"
until_ready "its scripting pipes" 120 test -p "$pipes.from.$(id -u)"

python3 - "$pipes" "$command_id" "$input" "$output" <<'EOF' || fail "Audacity's scripting failed (above)"
import os, select, sys, time

pipes, command_id, input_path, output_path = sys.argv[1:]
uid = os.getuid()


def open_to_audacity(seconds):
    """The command pipe, once Audacity reads it."""
    end = time.monotonic() + seconds
    while True:
        try:
            fd = os.open(f"{pipes}.to.{uid}", os.O_WRONLY | os.O_NONBLOCK)
            os.set_blocking(fd, True)
            return fd
        except OSError:
            if time.monotonic() > end:
                sys.exit("Audacity does not read its command pipe")
            time.sleep(0.1)


to_audacity = open_to_audacity(60)
from_audacity = os.open(f"{pipes}.from.{uid}", os.O_RDONLY)
pending = b""


def read_until(done, command, seconds):
    global pending
    end = time.monotonic() + seconds
    while not done(pending):
        left = end - time.monotonic()
        if left <= 0 or not select.select([from_audacity], [], [], left)[0]:
            sys.exit(f"Audacity did not answer {command!r} within {seconds} s")
        chunk = os.read(from_audacity, 65536)
        if not chunk:
            sys.exit(f"Audacity closed its pipe after {command!r}")
        pending += chunk


def send(command, seconds=120):
    """Audacity's answer to COMMAND, which ends with an empty line."""
    global pending
    os.write(to_audacity, (command + "\n").encode())
    read_until(lambda text: b"\n\n" in text, command, seconds)
    answer, _, pending = pending.partition(b"\n\n")
    answer = answer.decode(errors="replace")
    if not answer.endswith("BatchCommand finished: OK"):
        sys.exit(f"Audacity answered {command!r} with:\n{answer}")
    return answer


# Until its project window is up, Audacity answers every command with an
# empty line alone, and the command is dropped. Help's own answer begins with
# text, so it is asked until it gives one. (Help is quick; GetInfo's list of
# commands builds every effect, for seconds.)
help_command = f"Help: Command={command_id}"
end = time.monotonic() + 120
while True:
    os.write(to_audacity, (help_command + "\n").encode())
    read_until(lambda text: text, help_command, 120)
    if not pending.startswith(b"\n"):
        break
    pending = pending[1:]
    if time.monotonic() > end:
        sys.exit("Audacity opened no project within 120 s")
    time.sleep(0.2)
read_until(lambda text: b"\n\n" in text, help_command, 120)
answer, _, pending = pending.partition(b"\n\n")
if f'"id":"{command_id}"' not in answer.decode(errors="replace"):
    sys.exit(f"Audacity knows no command {command_id}:\n{answer.decode(errors='replace')}")
for command in (f'Import2: Filename="{input_path}"', "SelectAll:", f"{command_id}:",
                f'Export2: Filename="{output_path}" NumChannels=2', "RemoveTracks:"):
    send(command)
    print(f"Audacity: {command}")
# Audacity may end before its answer to Exit is read; the script waits for it to end.
os.write(to_audacity, b"Exit:\n")
EOF
# Exit ends Audacity; a project without tracks closes unasked.
for _ in $(seq 1 100); do kill -0 "$audacity_pid" 2>/dev/null || break; sleep 0.1; done
stop_audacity
flock -u 9

# The samples, as 32-bit floats.
[ -f "$output" ] || fail "Audacity exported nothing"
# (Audacity writes a plain WAVE_FORMAT_IEEE_FLOAT header, at which sox warns.)
format() { echo "$(soxi -b "$1" 2>/dev/null)-bit $(soxi -e "$1" 2>/dev/null), $(soxi -c "$1" 2>/dev/null) channels, $(soxi -s "$1" 2>/dev/null) frames at $(soxi -r "$1" 2>/dev/null) Hz"; }
[ "$(format "$output")" = "$(format "$input")" ] || fail "Audacity's export is $(format "$output") instead of $(format "$input")"
"$render" "$input" "$work/render.wav" >/dev/null
for name in input audacity render; do sox -V1 "$work/$name.wav" -t f32 "$work/$name.raw"; done
! cmp -s "$work/input.raw" "$work/audacity.raw" || fail "Audacity left the input unchanged: the effect was not applied"
if ! cmp -s "$work/render.raw" "$work/audacity.raw"; then
    python3 - "$work/render.raw" "$work/audacity.raw" <<'EOF' >&2
import array, sys
render, audacity = (array.array("f", open(path, "rb").read()) for path in sys.argv[1:])
different = [i for i in range(len(render)) if render[i] != audacity[i]]
print(f"{len(different)} of {len(render)} samples differ, the first at frame {different[0] // 2}, "
      f"by up to {max(abs(render[i] - audacity[i]) for i in different):.3g}")
EOF
    fail "Audacity's render of a new instance differs from kestrane-render with no options (Air)"
fi
echo "Audacity renders a new instance exactly as kestrane-render with no options (Air): $(format "$output") ($((SECONDS - started)) s in all)"
