#!/usr/bin/env bash
# Builds and runs the benchmarks (figures printed, nothing asserted).
#   bash scripts/bench.sh                  every Google Benchmark figure, then the LV2 side by side
#   bash scripts/bench.sh --benchmark_...  the Google Benchmark program alone, with those options
#   bash scripts/bench.sh side-by-side [--seconds S --rounds R --runs N --blocks 64,512 --only NAME]
#                                          Kestrane's LV2 bundle beside Ardour's a-reverb alone
#                                          (skipped, with a line saying so, without Debian's ardour)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target KestraneBenchmarks KestraneLv2SideBySide

if [ "${1:-}" = side-by-side ]; then
    shift
    exec ./build/benchmarks/KestraneLv2SideBySide "$@"
fi

./build/benchmarks/KestraneBenchmarks "$@"

if [ $# -eq 0 ]; then
    ./build/benchmarks/KestraneLv2SideBySide
fi
