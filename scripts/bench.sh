#!/usr/bin/env bash
# Builds and runs the benchmarks (figures printed, nothing asserted).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target KestraneBenchmarks
./build/benchmarks/KestraneBenchmarks "$@"
