#!/usr/bin/env bash
# Builds everything with clang and a sanitizer, then runs every test (or the
# tests the ctest arguments after KIND select).
#
#   bash scripts/test-sanitized.sh address   address + undefined behaviour (and leaks),
#                                            plus the libFuzzer state target and a short fuzz
#   bash scripts/test-sanitized.sh thread    data races
#   bash scripts/test-sanitized.sh realtime  allocations, locks and blocking calls on the
#                                            audio thread (RealtimeSanitizer, clang 22)
#
# The build goes to build-<kind> and never installs the module.
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:-address}"
case "$kind" in
    address|thread|realtime) ;;
    *) echo "usage: $0 address|thread|realtime" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh

# RealtimeSanitizer first came with clang 20; Debian 12 carries clang 22 in its security archive.
if [ "$kind" = realtime ] && ! command -v clang++-22 >/dev/null; then
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get install -y -o DPkg::Lock::Timeout=600 clang-22 libclang-rt-22-dev
fi

# The configure, build and test presets hold each build's options and its
# sanitizer settings (suppressions included), so that ctest --preset KIND run
# by hand checks the same as this script. In the thread build the runtime's own
# deadlock detector is off: it livelocks on the many mutexes of a loaded
# plug-in module (clang 14), and data races are what that build is for.
werror=OFF
[ "${CI:-}" = true ] && werror=ON

cmake --preset "$kind" -DKESTRANE_WARNINGS_AS_ERRORS="$werror"

# The build runs the framework's helper that describes the module; it is
# instrumented too, but its leaks at exit are not ours to judge (the build
# preset turns leak detection off).
# KESTRANE_BUILD_TARGETS (a space-separated list) builds only those targets
# and what they depend on, when only some tests are run.
cmake --build --preset "$kind" ${KESTRANE_BUILD_TARGETS:+--target $KESTRANE_BUILD_TARGETS}

# On the test display (Xvfb unless there is a display already).
bash scripts/with-test-display.sh ctest --preset "$kind" "${@:2}"
