#!/usr/bin/env bash
# Installs the packages needed to build and test Kestrane, on Debian 12 or 13.
# Idempotent: only asks apt for what is missing.
#   bash scripts/install-deps.sh          the build and its tests
#   bash scripts/install-deps.sh arm64    the aarch64 cross builds run under qemu
#                                         (scripts/test-arm64.sh, scripts/package.sh
#                                         --arch arm64): adds the arm64 architecture
#                                         for the libraries and headers the plug-in,
#                                         the app, kestrane-render and the lilv test
#                                         host build on
#   bash scripts/install-deps.sh releases the tools scripts/test-other-releases.sh makes
#                                         and checks Debian 13 roots with
set -euo pipefail

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

# Another package manager may hold apt's locks for a while (on a desktop,
# unattended upgrades at boot): wait for it rather than fail. apt-get install
# waits for the dpkg lock by itself when told how long; apt-get update does not
# wait for the lists lock, so it is tried again until the lock is free.
lock_wait_seconds=600
lists_updated=false

update_package_lists() {
    local output waited=0
    until output=$("${sudo_cmd[@]}" apt-get update -q 2>&1); do
        if ! grep -q "Could not get lock" <<<"$output" || [ "$waited" -ge "$lock_wait_seconds" ]; then
            echo "$output" >&2
            return 1
        fi
        [ "$waited" -eq 0 ] && echo "Waiting for another package manager to let go of apt's lists..." >&2
        sleep 5
        waited=$((waited + 5))
    done
    echo "$output"
    lists_updated=true
}

# The fuzzers' runtime carries the compiler's major version in its package
# names (libclang-rt-14-dev on Debian 12, -19- on Debian 13): the version of
# the clang the release's own clang package brings.
release_clang_version() {
    apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1
}
clang_version=$(release_clang_version)
if [ -z "$clang_version" ]; then
    update_package_lists
    clang_version=$(release_clang_version)
fi
[ -n "$clang_version" ] || { echo "$0: apt knows no clang package" >&2; exit 1; }

packages=(
    build-essential g++ clang cmake ninja-build pkg-config ccache git
    dpkg-dev xz-utils patch
    libx11-dev libxext-dev libxtst-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
    libxdamage-dev xserver-xorg-core xserver-xorg-video-dummy
    libfreetype-dev libfontconfig1-dev libasound2-dev libgl-dev
    libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev
    libsndfile1-dev libsoxr-dev sox ffmpeg
    libgtest-dev libgmock-dev libbenchmark-dev
    "libclang-rt-$clang_version-dev" "libfuzzer-$clang_version-dev"
    libjack-jackd2-dev jackd2 lilv-utils liblilv-dev jalv lv2file lv2-dev sordi sndfile-programs gdb
    libasound2-plugins
    ardour audacity
    xvfb xauth x11-utils valgrind clang-format
    help2man librsvg2-bin lintian desktop-file-utils appstream man-db
)

# Debian 13 moved JACK's command-line clients (jack_lsp, jack_connect), which
# the live checks use, out of jackd2 into a package of their own.
if apt-cache show jack-example-tools >/dev/null 2>&1; then
    packages+=(jack-example-tools)
fi

if [ "${1:-}" = arm64 ]; then
    packages=(
        cmake ninja-build pkg-config ccache dpkg-dev xz-utils libgtest-dev
        g++-aarch64-linux-gnu qemu-user
        libfreetype-dev:arm64 libfontconfig-dev:arm64 libpng-dev:arm64 libjpeg-dev:arm64 zlib1g-dev:arm64
        libflac-dev:arm64 libvorbis-dev:arm64 libogg-dev:arm64
        libx11-dev:arm64 libxext-dev:arm64 libxrandr-dev:arm64 libxinerama-dev:arm64 libxcursor-dev:arm64
        libxrender-dev:arm64 libxcomposite-dev:arm64 libasound2-dev:arm64 libjack-jackd2-dev:arm64
        libsndfile1-dev:arm64 libsoxr-dev:arm64 liblilv-dev:arm64 liblilv-dev
    )
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        "${sudo_cmd[@]}" dpkg --add-architecture arm64
    fi
elif [ "${1:-}" = releases ]; then
    packages=(debootstrap qemu-user-static sox lilv-utils)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
"$lists_updated" || update_package_lists
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends \
    -o DPkg::Lock::Timeout="$lock_wait_seconds" "${missing[@]}"
