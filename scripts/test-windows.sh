#!/usr/bin/env bash
# The Windows VST3 under Wine, held to the Linux build of the same sources.
# Builds the Windows module (scripts/package.sh --windows's build folder), the
# Linux module (the main build), and the check program (tests/windows) for
# each; runs the Linux one natively and the Windows one under wine64, and
# compares what they wrote byte for byte: the factory, its three classes and
# their IDs, the parameters and the programs; the five programs and Size and
# Tone moves, in blocks of 64, 512 and random sizes; and a saved state, which
# each build then loads from the other. Then opens the Standalone app's editor
# on the test display under Wine and natively, keeps both screenshots, and
# checks the Wine one against the Linux one.
# Ends with "N passed, M failed".
#
#   bash scripts/test-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

started=$(date +%s)
bash scripts/install-windows-deps.sh
bash scripts/install-deps.sh

windows_build="${KESTRANE_WINDOWS_BUILD_DIR:-build-windows}"
results=build-windows-check
rm -rf "$results"
mkdir -p "$results/linux" "$results/windows"

cmake -S . -B "$windows_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/x86_64-w64-mingw32.cmake" \
      -DKESTRANE_BUILD_TESTS=OFF -DKESTRANE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$windows_build" --target Kestrane_VST3 Kestrane_Standalone
cmake --preset release >/dev/null
cmake --build --preset release --target Kestrane_VST3 Kestrane_Standalone
built=$(date +%s)

sdk="$(sed -n 's/^KESTRANE_JUCE_DIR:PATH=//p' build/CMakeCache.txt)/modules/juce_audio_processors/format_types/VST3_SDK"
cmake -S tests/windows -B "$results/host-linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRANE_VST3_SDK="$sdk" >/dev/null
cmake --build "$results/host-linux"
cmake -S tests/windows -B "$results/host-windows" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRANE_VST3_SDK="$sdk" \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/x86_64-w64-mingw32.cmake" >/dev/null
cmake --build "$results/host-windows"

linux_module=build/Kestrane_artefacts/Release/VST3/Kestrane.vst3/Contents/x86_64-linux/Kestrane.so
windows_module="$windows_build/Kestrane_artefacts/Release/VST3/Kestrane.vst3/Contents/x86_64-win/Kestrane.vst3"

passed=0 failed=0
check() {
    local name="$1"
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "PASS $name"
    else
        failed=$((failed + 1))
        echo "FAIL $name"
    fi
}

run_linux() { "$results/host-linux/KestraneVst3Check" "$linux_module" "$@"; }
run_windows() { scripts/run-wine.sh "$results/host-windows/KestraneVst3Check.exe" "$windows_module" "$@"; }

check "the Linux module renders" run_linux "$results/linux"
check "the Windows module loads and renders under Wine" run_windows "$results/windows"

same() { cmp -s "$1" "$2" || { cmp "$1" "$2" | head -n 1; return 1; }; }
has_classes() { grep -c '^class ' "$1" | grep -qx 3; }

check "the Windows factory has three classes" has_classes "$results/windows/info.txt"
check "factory, classes and IDs, parameters and programs as on Linux" same "$results/linux/info.txt" "$results/windows/info.txt"

for render in "$results"/linux/*.f32; do
    name=$(basename "$render" .f32)
    check "$name: the Linux samples bit for bit" same "$render" "$results/windows/$name.f32"
done

check "the saved state is the Linux one, byte for byte" same "$results/linux/state.bin" "$results/windows/state.bin"

run_linux "$results/linux" "$results/linux/state.bin" linux-state >/dev/null
run_linux "$results/linux" "$results/windows/state.bin" windows-state >/dev/null
run_windows "$results/windows" "$results/linux/state.bin" linux-state >/dev/null
run_windows "$results/windows" "$results/windows/state.bin" windows-state >/dev/null
check "Linux loads the state Windows saved" same "$results/linux/linux-state.f32" "$results/linux/windows-state.f32"
check "Windows loads the state Linux saved" same "$results/linux/linux-state.f32" "$results/windows/linux-state.f32"
check "Windows loads its own state as Linux does" same "$results/linux/linux-state.f32" "$results/windows/windows-state.f32"

# The editor, in the Standalone app's window, on the test display: under Wine
# and natively. The Wine window must show the editor (the software renderer:
# not the black of a Direct2D window Wine cannot present).
bash scripts/with-test-display.sh bash scripts/screenshot-editor.sh \
    "$windows_build/Kestrane_artefacts/Release/Standalone/Kestrane.exe" \
    build/Kestrane_artefacts/Release/Standalone/Kestrane "$results" || true
shows_editor() { [ -f "$1" ] && [ "$(identify -format '%[fx:standard_deviation > 0.05]' "$1")" = 1 ]; }
# The knobs' shading, the room and anti-aliased text make thousands of colours;
# a blank, black or one-colour window has a handful.
min_colours=1000
many_colours() { [ -f "$1" ] && [ "$(identify -format '%k' "$1")" -ge "$min_colours" ]; }
# The same editor as on Linux: the Linux window's frame is 3 pixels wider on
# each side, so its centre is compared with the Wine picture. Left out of the
# comparison: the title bar (each platform's frame lays it out) and the room,
# whose dots drift from frame to frame (the rectangles, in the Wine picture's
# pixels, follow the editor's layout). Everything else - the knobs, their
# labels and values, the name, the program selector - must match within 10%
# per pixel, up to one pixel in a thousand: a missing line of text moves
# hundreds.
left_out=(-fill black -draw "rectangle 0,0 762,27" -draw "rectangle 26,112 736,301")
like_linux() {
    [ -f "$1" ] && [ -f "$2" ] || return 1
    local size differing total
    size=$(identify -format '%wx%h' "$2")
    convert "$1" -gravity center -crop "$size+0+0" +repage "${left_out[@]}" "$results/editor-linux-compared.png"
    convert "$2" "${left_out[@]}" "$results/editor-windows-compared.png"
    differing=$(compare -metric AE -fuzz 10% "$results/editor-linux-compared.png" "$results/editor-windows-compared.png" \
        "$results/editor-difference.png" 2>&1 || true)
    total=$(identify -format '%[fx:w*h]' "$2")
    echo "Editor pixels that differ by more than 10% between Linux and Wine, outside the room: $differing of $total ($results/editor-difference.png)"
    [[ "$differing" =~ ^[0-9]+$ ]] && [ "$((differing * 1000))" -le "$total" ]
}
check "the editor draws on Linux ($results/editor-linux.png)" shows_editor "$results/editor-linux.png"
check "the editor draws under Wine ($results/editor-windows.png)" shows_editor "$results/editor-windows.png"
check "the editor under Wine has many colours (the knobs' shading, the room, the text)" many_colours "$results/editor-windows.png"
check "the editor under Wine matches the Linux one outside the room" like_linux "$results/editor-linux.png" "$results/editor-windows.png"

finished=$(date +%s)
echo "Time: build $((built - started)) s, checks $((finished - built)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
