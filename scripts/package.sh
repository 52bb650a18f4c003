#!/usr/bin/env bash
# Builds Kestrane and makes its two packages for Linux:
#  - the Debian package, with CPack, checked with lintian; it installs on
#    Debian 12 and 13, Ubuntu 22.04 and 24.04 and Raspberry Pi OS:
#      sudo apt install ./build/kestrane_<version>_amd64.deb
#  - the portable archive, kestrane-<version>-linux-<processor>.tar.gz, for
#    other distributions, installed by the script inside it:
#      tar xzf kestrane-<version>-linux-x86_64.tar.gz
#      kestrane-<version>-linux-x86_64/install.sh     (--uninstall removes it)
#
#   bash scripts/package.sh                 this machine's architecture, into build/
#   bash scripts/package.sh --arch arm64    64-bit ARM (a Raspberry Pi 4 or 5 on a
#                                           64-bit system), cross-built with Debian's
#                                           compiler and arm64 libraries, into
#                                           build-arm64-package/
#   bash scripts/package.sh --windows       64-bit Windows: the VST3 and the
#                                           Standalone app, cross-built with Debian's
#                                           MinGW-w64, zipped into
#                                           build-windows/kestrane-<version>-windows-x86_64.zip
#
# The cross build runs the programs it makes (the framework's LV2 and VST3
# metadata writers, and the two programs whose --help the manual pages are made
# from) under qemu-user, through cmake/aarch64-linux-gnu.cmake's emulator.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=
case "${1:-}" in
    "") ;;
    --arch) arch="${2:?--arch needs an architecture (arm64)}" ;;
    --windows) exec bash scripts/package-windows.sh ;;
    *) echo "usage: $0 [--arch arm64 | --windows]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh

targets=(Kestrane_VST3 Kestrane_LV2 Kestrane_Standalone kestrane-render KestranePackagingFiles)

if [ -z "$arch" ] || [ "$arch" = "$(dpkg --print-architecture)" ]; then
    build=build
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
elif [ "$arch" = arm64 ]; then
    bash scripts/install-deps.sh arm64
    build=build-arm64-package
    # Only what the package holds: the tests and benchmarks stay with the main build.
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
          -DKESTRANE_BUILD_TESTS=OFF -DKESTRANE_BUILD_BENCHMARKS=OFF
else
    echo "$0: no cross build for $arch (arm64 is the one there is)" >&2
    exit 2
fi

make_debian_package() {
    rm -f "$build"/kestrane_*.deb
    (cd "$build" && cpack -G DEB)

    local deb
    deb="$(ls "$build"/kestrane_*.deb)"
    lintian --fail-on error,warning "$deb"
    echo "$deb: $(du -h "$deb" | cut -f1), lintian finds no error and no warning"
}

make_portable_archive() {
    rm -f "$build"/kestrane-*-linux-*.tar.gz
    local archive
    archive="$(bash scripts/make-archive.sh "$build" "$build")"
    echo "$archive: $(du -h "$archive" | cut -f1)"
}

cmake --build "$build" --target "${targets[@]}"
make_debian_package
make_portable_archive
