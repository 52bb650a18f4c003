#!/usr/bin/env bash
# Builds everything and runs every test: unit tests on the shared code and
# host-level tests that load the built Kestrane.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# In CI a warning in our own code fails the build.
werror=OFF
[ "${CI:-}" = true ] && werror=ON

cmake --preset release -DKESTRANE_WARNINGS_AS_ERRORS="$werror"
cmake --build --preset release

# On the test display (Xvfb unless there is a display already).
bash scripts/with-test-display.sh ctest --preset release
