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

# The test display never resets: by default the X server resets whenever its
# last client leaves, and a test that connects at that moment is refused.
run() {
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
        xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
    else
        "$@"
    fi
}

run ctest --preset release
