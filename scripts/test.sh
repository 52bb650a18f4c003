#!/usr/bin/env bash
# Builds everything and runs every test: unit tests on the shared code and
# host-level tests that load the built Kestrane.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build

run() {
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
        xvfb-run -a "$@"
    else
        "$@"
    fi
}

run ctest --test-dir build --output-on-failure -j 2
