#!/usr/bin/env bash
# Builds the two small hosts the package checks run the packaged plug-ins in
# (tests/arm64/hosts: one on lilv for the LV2 bundle, the tests' bare VST3
# host for the VST3 module), for this machine or, cross-built, for arm64.
# Prints the folder that holds KestraneLv2PresetRender and KestraneVst3Render.
#
#   bash scripts/build-package-hosts.sh amd64|arm64
set -euo pipefail
cd "$(dirname "$0")/.."
arch="${1:?usage: $0 amd64|arm64}"

toolchain=()
[ "$arch" = arm64 ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake")
juce_dir=$(bash scripts/fetch-juce.sh | tail -n 1)
build="build-arm64-package/hosts-$arch"
cmake -S tests/arm64/hosts -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      "${toolchain[@]}" -DKESTRANE_VST3_SDK="$juce_dir/modules/juce_audio_processors/format_types/VST3_SDK" >/dev/null
cmake --build "$build" >&2
echo "$PWD/$build"
