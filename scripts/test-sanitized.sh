#!/usr/bin/env bash
# Builds everything with clang and a sanitizer, then runs every test.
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
    address|thread) clang=14 ;;
    realtime) clang=22 ;;
    *) echo "usage: $0 address|thread|realtime" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh

# RealtimeSanitizer first came with clang 20; Debian 12 carries clang 22 in its security archive.
if [ "$kind" = realtime ] && ! command -v clang++-22 >/dev/null; then
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get install -y clang-22 libclang-rt-22-dev
fi

cmake -S . -B "build-$kind" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="clang-$clang" -DCMAKE_CXX_COMPILER="clang++-$clang" \
    -DKESTRANE_SANITIZE="$kind" -DKESTRANE_BUILD_BENCHMARKS=OFF

# The build runs the framework's helper that describes the module; it is
# instrumented too, but its leaks at exit are not ours to judge.
ASAN_OPTIONS=detect_leaks=0 cmake --build "build-$kind"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The runtime's own deadlock detector livelocks on the many mutexes of a loaded
# plug-in module (clang 14); data races are what this build is for.
export TSAN_OPTIONS="halt_on_error=1:detect_deadlocks=0:suppressions=$PWD/tests/thread-suppressions.txt"
export RTSAN_OPTIONS="halt_on_error=1:print_stats_on_exit=0"

run() {
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
        xvfb-run -a "$@"
    else
        "$@"
    fi
}

run ctest --test-dir "build-$kind" --output-on-failure -j 2
