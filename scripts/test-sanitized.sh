#!/usr/bin/env bash
# Builds everything with clang and a sanitizer, then runs every test.
#
#   bash scripts/test-sanitized.sh address   address + undefined behaviour (and leaks),
#                                            plus the libFuzzer state target and a short fuzz
#   bash scripts/test-sanitized.sh thread    data races
#
# The build goes to build-address / build-thread and never installs the module.
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:-address}"
case "$kind" in
    address|thread) ;;
    *) echo "usage: $0 address|thread" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
cmake -S . -B "build-$kind" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DKESTRANE_SANITIZE="$kind" -DKESTRANE_BUILD_BENCHMARKS=OFF

# The build runs a small helper of ours to describe the module; it is instrumented too.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
cmake --build "build-$kind"

run() {
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
        xvfb-run -a "$@"
    else
        "$@"
    fi
}

run ctest --test-dir "build-$kind" --output-on-failure -j 2
