#!/usr/bin/env bash
# The CPU time the Standalone app takes with its window open and no audio
# running, over ten seconds at the default window size and ten at the largest,
# on a virtual display. Prints one line per size.
#
#     bash scripts/measure-window-cpu.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --build build --target KestraneWindowCpu Kestrane_Standalone
xvfb-run -a -s "-screen 0 1920x1200x24" \
    ./build/benchmarks/KestraneWindowCpu ./build/Kestrane_artefacts/Release/Standalone/Kestrane "${1:-10}"
