#!/usr/bin/env bash
# Builds Kestrane for 64-bit Windows on Debian (`bash scripts/package.sh
# --windows` runs this): the VST3 and the Standalone app, cross-compiled with
# Debian's MinGW-w64 GCC (cmake/x86_64-w64-mingw32.cmake) on the MinGW-w64 12
# headers of Debian 13 (scripts/fetch-mingw-w64.sh), linked statically, and
# zipped as
#
#   build-windows/kestrane-<version>-windows-x86_64.zip
#     Kestrane.vst3/Contents/x86_64-win/Kestrane.vst3     the VST3 bundle
#     Kestrane.vst3/Contents/Resources/moduleinfo.json
#     Kestrane.exe                                          the Standalone app
#     README.md, LICENSE, copyright
#
# moduleinfo.json is written by the framework's helper, run under wine64.
# kestrane-render stays out: it reads and writes audio through libsndfile
# and resamples with libsoxr, which Debian packages for Linux only.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${KESTRANE_WINDOWS_BUILD_DIR:-build-windows}"

bash scripts/install-windows-deps.sh

started=$(date +%s)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/x86_64-w64-mingw32.cmake" \
      -DKESTRANE_BUILD_TESTS=OFF -DKESTRANE_BUILD_BENCHMARKS=OFF
configured=$(date +%s)
cmake --build "$build" --target Kestrane_VST3 Kestrane_Standalone
built=$(date +%s)

version=$(sed -n 's/^project(Kestrane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
artefacts="$build/Kestrane_artefacts/Release"
stage="$build/package/kestrane-$version-windows-x86_64"
zip="$build/kestrane-$version-windows-x86_64.zip"

rm -rf "$stage" "$zip"
mkdir -p "$stage"
cp -r "$artefacts/VST3/Kestrane.vst3" "$stage/"
cp "$artefacts/Standalone/Kestrane.exe" "$stage/"
cp README.md "$stage/"
cp packaging/copyright "$stage/copyright.txt"

# Only the symbols a debugger needs stay out: the binaries keep their code alone.
x86_64-w64-mingw32-strip "$stage/Kestrane.exe" "$stage/Kestrane.vst3/Contents/x86_64-win/Kestrane.vst3"

# Nothing but Windows' own DLLs: every library of ours is linked in.
for binary in "$stage/Kestrane.exe" "$stage/Kestrane.vst3/Contents/x86_64-win/Kestrane.vst3"; do
    foreign=$(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p' \
              | grep -viE '^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|comdlg32|comctl32|imm32|version|winmm|ws2_32|wininet|dbghelp|setupapi|uiautomationcore|d2d1|dwrite|dxgi|d3d11|dcomp|dwmapi|msvcrt|winspool\.drv|sapi|ksuser)(\.dll)?$' || true)
    if [ -n "$foreign" ]; then
        echo "$binary needs DLLs Windows does not have: $foreign" >&2
        exit 1
    fi
done
[ -f "$stage/Kestrane.vst3/Contents/Resources/moduleinfo.json" ] || { echo "moduleinfo.json missing" >&2; exit 1; }

# Stable dates and order, so that the same sources give the same zip.
epoch="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}"
find "$stage" -exec touch -h -d "@$epoch" {} +
(cd "$build/package" && find "$(basename "$stage")" | LC_ALL=C sort | zip -q -X -9 "$OLDPWD/$zip" -@)

echo "$zip: $(du -h "$zip" | cut -f1)"
echo "Time: configure $((configured - started)) s, build $((built - configured)) s"
