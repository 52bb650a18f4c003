#!/usr/bin/env bash
# Installs the Debian 12 packages the Windows build and its tests need: the
# MinGW-w64 cross compiler, wine64 (the framework's VST3 helper runs under it
# during the build; the tests run the Windows programs under it), Xvfb and
# the X tools for the editor's screenshot, zip. Idempotent: only asks apt for
# what is missing. The newer MinGW-w64 headers come from
# scripts/fetch-mingw-w64.sh, at configure time.
set -euo pipefail

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

packages=(
    cmake ninja-build pkg-config ccache dpkg-dev xz-utils patch zip
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine64 xvfb xauth x11-utils x11-apps imagemagick
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
