#!/usr/bin/env bash
# Builds the Kestrane VST3 plug-in and installs it into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target Kestrane_VST3
echo "Kestrane.vst3 is installed in $HOME/.vst3"
