#!/usr/bin/env bash
# Builds the engine, the processor, the plain reference rendering and the
# tests that pin the sound down for 64-bit ARM Linux (Debian's cross compiler)
# and runs them under qemu-user: the golden renders in tests/data are x86-64's,
# so they pass only if ARM gives the same bits. The tests run on the NEON
# lanes aarch64 chooses, and those that render sound once more on the plain
# floats (PortableLanes.SoundTests). Checks that the compiler fused no
# multiply and add in the sound's code. Then compares, argument by argument,
# the C library's float functions the sound depends on between this machine
# and the emulated one (tools/LibmSweep.cpp).
#
#   bash scripts/test-arm64.sh [LIBM_STRIDE]     (every LIBM_STRIDE-th float, 256 unless given)
set -euo pipefail
cd "$(dirname "$0")/.."

started=$(date +%s)
stride="${1:-256}"
build=build-arm64

bash scripts/install-deps.sh arm64

werror=OFF
[ "${CI:-}" = true ] && werror=ON

cmake -S tests/arm64 -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
      -DKESTRANE_WARNINGS_AS_ERRORS="$werror" >/dev/null
cmake --build "$build"
built=$(date +%s)

# The sound's code holds no fused multiply-add (FMLA, FMADD and their kin):
# -ffp-contract=off keeps GCC from making one out of a multiply and an add.
fused=$(find "$build/CMakeFiles/Kestrane.dir" -path '*/Source/*.o' -exec aarch64-linux-gnu-objdump -d {} + \
        | grep -cP '\tf(n?m(add|sub)|ml[as])\t' || true)
echo "Fused multiply-adds in the sound's code: $fused"
[ "$fused" -eq 0 ]

# The tests, each in the emulator.
tests_status=0
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure | tee "$build/ctest.log" || tests_status=$?
tested=$(date +%s)

# The C library's functions here and on ARM, over the same arguments.
mkdir -p "$build/host" "$build/libm-x86_64" "$build/libm-aarch64"
c++ -std=c++17 -O2 -ffp-contract=off -I Source tools/LibmSweep.cpp -o "$build/host/KestraneLibmSweep"
"$build/host/KestraneLibmSweep" "$stride" "$build/libm-x86_64" > "$build/libm-x86_64.txt"
scripts/run-aarch64.sh "$build/KestraneLibmSweep" "$stride" "$build/libm-aarch64" > "$build/libm-aarch64.txt"

echo
echo "C library, $(uname -m) against aarch64, every ${stride}th float of each range:"
printf '%-13s %12s %12s\n' function arguments "other bits"
for bits in "$build"/libm-x86_64/*.bits; do
    name=$(basename "$bits" .bits)
    count=$(( $(stat -c %s "$bits") / 4 ))
    # cmp lists differing bytes; a result differs if any of its four does.
    differing=$(cmp -l "$bits" "$build/libm-aarch64/$name.bits" | awk '{ print int(($1 - 1) / 4) }' | uniq | wc -l || true)
    printf '%-13s %12d %12d\n' "$name" "$count" "$differing"
done

finished=$(date +%s)
echo
echo "aarch64 under qemu: $(grep -E 'tests passed|tests failed' "$build/ctest.log" | tail -n 1)"
echo "Time: build $((built - started)) s, tests $((tested - built)) s, C library sweep $((finished - tested)) s, total $((finished - started)) s"
exit "$tests_status"
