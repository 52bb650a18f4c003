# Cross-compiles for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); the programs run under qemu-user on the build machine.
# Libraries come from Debian's arm64 multiarch packages in /usr/lib/aarch64-linux-gnu.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The C library and loader of the cross toolchain; qemu looks there first.
# The loader and the C library must come from the same package: the program's
# run path also leads to the multiarch folder, which holds another build of the
# C library (libc6:arm64, pulled in by the arm64 libraries), so the toolchain's
# own goes first in the search. (Mixed, the two corrupt each other's data at
# the first thread.)
set(KESTRANE_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${KESTRANE_AARCH64_SYSROOT}
    -E LD_LIBRARY_PATH=${KESTRANE_AARCH64_SYSROOT}/lib)

set(CMAKE_FIND_ROOT_PATH ${KESTRANE_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# pkg-config leaves out the system folder; find_library must not fill it in with the build machine's.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)

# pkg-config answers for the arm64 packages, never the build machine's own.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
