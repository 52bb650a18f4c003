#!/usr/bin/env bash
# Makes the amd64 and the arm64 Debian packages (scripts/package.sh) and checks,
# under qemu-user, that the arm64 one holds the same files and gives the amd64
# one's samples, bit for bit, for the five programs:
#   - kestrane-render renders the example through each program;
#   - a small lilv host (tests/arm64/hosts) loads the LV2 bundle, sets its five
#     control ports from each program's preset and runs the example;
#   - the tests' bare VST3 host loads the VST3 module, selects each program as
#     a host's program menu does and runs the example; on amd64 each must give
#     the LV2 preset's samples, so that a program it failed to select shows.
# Each host is built for both machines from the same source, and each
# architecture's package is run in its own build of it.
#
#   bash scripts/test-arm64-package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

started=$(date +%s)
bash scripts/package.sh
bash scripts/package.sh --arch arm64
packaged=$(date +%s)

version=$(sed -n 's/^project(Kestrane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
amd64_deb="build/kestrane_${version}_amd64.deb"
arm64_deb="build-arm64-package/kestrane_${version}_arm64.deb"
out=build-arm64-package/check
rm -rf "$out"
mkdir -p "$out"

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# The same files, modes and control fields but the architecture; the
# VST3 module's folder is named after the machine.
files_of() {
    dpkg-deb -c "$1" | awk '{ print $1, $6 }' | sed 's#/\(x86_64\|aarch64\)-linux/#/ARCH-linux/#'
}
if diff <(files_of "$amd64_deb") <(files_of "$arm64_deb"); then
    echo "Files: the same $(files_of "$arm64_deb" | wc -l) entries in both packages"
else
    fail "the two packages hold other files"
fi
[ "$(dpkg-deb -f "$arm64_deb" Architecture)" = arm64 ] || fail "$arm64_deb is not for arm64"

dpkg-deb -x "$amd64_deb" "$out/amd64"
dpkg-deb -x "$arm64_deb" "$out/arm64"
for binary in usr/bin/kestrane usr/bin/kestrane-render usr/lib/lv2/Kestrane.lv2/libKestrane.so \
              usr/lib/vst3/Kestrane.vst3/Contents/aarch64-linux/Kestrane.so; do
    readelf -h "$out/arm64/$binary" | grep -q 'Machine: *AArch64' || fail "$binary is not an aarch64 binary"
done

# The hosts, for this machine and for aarch64.
for arch in amd64 arm64; do
    bash scripts/build-package-hosts.sh "$arch" >/dev/null
done
built=$(date +%s)

# Runs an amd64 or an arm64 program (the latter under qemu-user).
run_on() {
    local arch="$1"
    shift
    if [ "$arch" = arm64 ]; then
        scripts/run-aarch64.sh "$@"
    else
        "$@"
    fi
}

# Both machines' outputs of one check, compared byte for byte:
#   same_on_both NAME OUTPUT COMMAND...   (@ARCH@ in OUTPUT and COMMAND becomes amd64 or arm64)
same_on_both() {
    local name="$1" output="$2"
    shift 2
    local arch
    for arch in amd64 arm64; do
        local args=("${@//@ARCH@/$arch}")
        run_on "$arch" "${args[@]}" >"$out/$name-$arch.log" 2>&1 || fail "$name on $arch: $(tail -n 3 "$out/$name-$arch.log")"
    done
    if cmp -s "${output//@ARCH@/amd64}" "${output//@ARCH@/arm64}"; then
        echo "same samples: $name ($(stat -c %s "${output//@ARCH@/arm64}") bytes)"
    else
        fail "$name: the arm64 output differs from the amd64 one"
    fi
}

# The example as 32-bit floats, and the renderer's output as raw samples in
# that format: every bit kept, and no header that could hold a time.
example="$out/click-and-tone-float.wav"
sox examples/click-and-tone.wav -e floating-point -b 32 "$example"

for program in Air Booth Snap Hall Plate; do
    same_on_both "render-$program" "$out/render-$program-@ARCH@.raw" \
        "$out/@ARCH@/usr/bin/kestrane-render" "$example" "$out/render-$program-@ARCH@.raw" --program "$program" --tail
done
rendered=$(date +%s)

for program in Air Booth Snap Hall Plate; do
    same_on_both "lv2-$program" "$out/lv2-$program-@ARCH@.wav" "build-arm64-package/hosts-@ARCH@/KestraneLv2PresetRender" \
        "$out/@ARCH@/usr/lib/lv2/Kestrane.lv2" urn:ferrowaudio:kestrane "$program" "$example" "$out/lv2-$program-@ARCH@.wav"
done
lv2_done=$(date +%s)

for program in Air Booth Snap Hall Plate; do
    same_on_both "vst3-$program" "$out/vst3-$program-@ARCH@.wav" "build-arm64-package/hosts-@ARCH@/KestraneVst3Render" \
        "$out/@ARCH@/usr/lib/vst3/Kestrane.vst3" "$example" "$out/vst3-$program-@ARCH@.wav" "$program"
    cmp -s "$out/vst3-$program-amd64.wav" "$out/lv2-$program-amd64.wav" \
        || fail "vst3-$program: the VST3 gives other samples than the LV2 preset"
done
finished=$(date +%s)

echo
echo "Time: both packages $((packaged - started)) s, hosts $((built - packaged)) s, renderer $((rendered - built)) s," \
     "LV2 $((lv2_done - rendered)) s, VST3 $((finished - lv2_done)) s, total $((finished - started)) s"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "The arm64 package holds the amd64 package's files and gives its samples under qemu"
