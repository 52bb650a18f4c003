#!/usr/bin/env bash
# Builds and runs the benchmarks (figures printed, nothing asserted).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target KestraneBenchmarks
./build/benchmarks/KestraneBenchmarks "$@"
