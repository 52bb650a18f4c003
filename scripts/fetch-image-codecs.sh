#!/usr/bin/env bash
# Builds libpng and libjpeg (libjpeg-turbo), the image codecs of the framework's
# graphics module, as static archives of position-independent code, from this
# Debian release's own source packages, of the versions apt would install of
# libpng-dev and libjpeg62-turbo-dev now (an installed one may have left the
# mirror for a security update). Prints the prefix they are installed in
# (include/, lib/) on its last line.
#
# The plug-in modules link them in, so that no shipped binary needs libpng's
# or libjpeg's shared library, whose names differ between distributions and
# releases. Debian's own static archives cannot go into a shared object: they
# are compiled for executables only.
#
#   bash scripts/fetch-image-codecs.sh ARCH [TOOLCHAIN_FILE]
#     ARCH            the Debian architecture built for (amd64, arm64)
#     TOOLCHAIN_FILE  a cross build's CMake toolchain file
#
# The sources come through apt, which checks them against the signed Sources
# index; dpkg-source checks them again against the .dsc. The result is kept
# in a cache outside the build tree, named by architecture and versions.
set -euo pipefail

arch="${1:?usage: $0 ARCH [TOOLCHAIN_FILE]}"
toolchain="${2:-}"
cache_root="${KESTRANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrane}"

# source package, the -dev package whose version is built, the library's CMake options
codecs=(
    "libpng1.6 libpng-dev -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF"
    "libjpeg-turbo libjpeg62-turbo-dev -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF"
)

candidate_version() {
    local version
    version=$(apt-cache policy "$1:$arch" 2>/dev/null | awk '/Candidate:/ { print $2 }')
    case "$version" in
        "" | "(none)") echo "apt knows no $1:$arch (run apt-get update)" >&2; exit 1 ;;
    esac
    echo "$version"
}

key="$arch"
for codec in "${codecs[@]}"; do
    read -r source dev _ <<<"$codec"
    key="$key-$source-$(candidate_version "$dev" | tr ':~' '__')"
done
prefix="$cache_root/image-codecs-$key"
marker="$prefix/.kestrane-built"

if [ -f "$marker" ]; then
    echo "$prefix"
    exit 0
fi

command -v dpkg-source >/dev/null || { echo "dpkg-source missing: run scripts/install-deps.sh" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts" "$work/src"

# The source counterparts of the repositories apt installs from.
apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 2>/dev/null \
    | awk '$3 == "main" { print "deb-src " $1 " " $2 " main" }' | sort -u >"$work/sources.list"
[ -s "$work/sources.list" ] || { echo "No Debian repository in the apt configuration (run apt-get update first)" >&2; exit 1; }

apt_opts=(
    -o "Dir::Etc::SourceList=$work/sources.list"
    -o "Dir::Etc::SourceParts=$work/parts"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
    -o "APT::Sandbox::User=root"
)
apt-get -q "${apt_opts[@]}" update >&2

cmake_opts=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_POSITION_INDEPENDENT_CODE=ON
            -DCMAKE_INSTALL_PREFIX="$work/prefix" -DCMAKE_INSTALL_LIBDIR="$work/prefix/lib")
[ -n "$toolchain" ] && cmake_opts+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")

for codec in "${codecs[@]}"; do
    read -r source dev options <<<"$codec"
    version=$(candidate_version "$dev")
    echo "Building $source $version for $arch" >&2
    (cd "$work/src" && apt-get -q "${apt_opts[@]}" source --download-only "$source=$version" >&2)
    dsc=$(ls "$work/src/${source}_${version#*:}.dsc")
    dpkg-source -x "$dsc" "$work/$source" >&2
    # shellcheck disable=SC2086 # the options are words
    cmake -S "$work/$source" -B "$work/$source-build" "${cmake_opts[@]}" $options >&2
    cmake --build "$work/$source-build" >&2
    cmake --install "$work/$source-build" >&2
done

mkdir -p "$cache_root"
rm -rf "$prefix"
mv "$work/prefix" "$prefix"
touch "$marker"
echo "$prefix"
