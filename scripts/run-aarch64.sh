#!/bin/sh
# Runs an aarch64 Linux program on this machine under qemu-user:
#   scripts/run-aarch64.sh [qemu options] PROGRAM [ARGUMENTS]
# The cross toolchain's C library and loader go first in the search: the
# multiarch folder holds another build of the C library (libc6:arm64, pulled
# in by the arm64 libraries), and mixed, the two corrupt each other's data at
# the first thread. cmake/aarch64-linux-gnu.cmake makes this the emulator of
# every cross build; the scripts run the programs they check through it.
sysroot=/usr/aarch64-linux-gnu
exec qemu-aarch64 -L "$sysroot" -E LD_LIBRARY_PATH="$sysroot/lib" "$@"
