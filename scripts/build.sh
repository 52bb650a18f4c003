#!/usr/bin/env bash
# Builds Kestrane and installs it: the VST3 plug-in into ~/.vst3, the LV2 bundle
# into ~/.lv2, the Standalone app and kestrane-render into ~/.local/bin. Then
# renders the dry test signal through the Hall program, to hear the effect.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target Kestrane_VST3 Kestrane_LV2 Kestrane_Standalone kestrane-render

bin="$HOME/.local/bin"
install -D -m 755 build/Kestrane_artefacts/Release/Standalone/Kestrane "$bin/Kestrane"
install -D -m 755 build/kestrane-render "$bin/kestrane-render"

demo="build/click-and-tone-hall.wav"
./build/kestrane-render examples/click-and-tone.wav "$demo" --program Hall --tail

echo "Kestrane.vst3 is installed in $HOME/.vst3, Kestrane.lv2 in $HOME/.lv2"
echo "Kestrane (the Standalone app) and kestrane-render are installed in $bin"
echo "Hear it: examples/click-and-tone.wav (dry) and $PWD/$demo (through Hall)"
