#!/usr/bin/env bash
# Fetches the Windows headers and import libraries of MinGW-w64 12 from Debian
# 13's binary packages (mingw-w64-x86-64-dev and mingw-w64-common 12.0.0-5),
# with the static zlib built on them (libz-mingw-w64-dev, which the framework
# compresses with), into a cache outside the build tree, for the Windows build
# (cmake/x86_64-w64-mingw32.cmake). Debian 12's MinGW-w64 10 lacks the
# Direct2D 1.2 and 1.3 headers and part of the UI Automation ones the
# framework's Windows code includes; its compiler (g++ 12) stays, and builds
# on the newer runtime's headers and libraries instead of its own.
# Prints the path of the unpacked tree (its usr/x86_64-w64-mingw32 holds
# include/ and lib/) on its last line.
#
# As scripts/fetch-juce.sh does: the mirror is read from this machine's own apt
# configuration, apt checks the downloaded packages against the signed
# Packages index of the trixie suite, and we check the versions that came out.
set -euo pipefail

version="12.0.0-5"
packages=(mingw-w64-x86-64-dev=$version mingw-w64-common=$version libz-mingw-w64-dev=1.3.1+dfsg-2 libz-mingw-w64=1.3.1+dfsg-2)
cache_root="${KESTRANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrane}"
dest="$cache_root/mingw-w64-$version-zlib-1.3.1"
marker=".kestrane-verified"

if [ -f "$dest/$marker" ] && [ -f "$dest/usr/x86_64-w64-mingw32/include/d2d1_3.h" ] \
    && [ -f "$dest/usr/x86_64-w64-mingw32/include/zlib.h" ]; then
    echo "$dest"
    exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/debian-mirror.sh"
mirror=$(debian_mirror)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts" "$work/debs"
echo "deb $mirror trixie main" >"$work/sources.list"

apt_opts=(
    -o "Dir::Etc::SourceList=$work/sources.list"
    -o "Dir::Etc::SourceParts=$work/parts"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::State::Status=/dev/null"
    -o "Dir::Cache=$work/cache"
    -o "APT::Sandbox::User=root"
)

echo "Fetching ${packages[*]} from $mirror (trixie)" >&2
apt-get -q "${apt_opts[@]}" update >&2
# apt-get download compares each package with the checksum of the signed index.
(cd "$work/debs" && apt-get -q "${apt_opts[@]}" download "${packages[@]}" >&2)

mkdir -p "$cache_root"
rm -rf "$dest.tmp"
mkdir -p "$dest.tmp"
for package in "${packages[@]}"; do
    name="${package%%=*}" wanted="${package#*=}"
    deb="$work/debs/${name}_${wanted//:/%3a}_all.deb"
    [ -f "$deb" ] || { echo "Download did not produce $deb" >&2; exit 1; }
    [ "$(dpkg-deb -f "$deb" Package Version)" = "$(printf 'Package: %s\nVersion: %s' "$name" "$wanted")" ] \
        || { echo "$deb is not $name $wanted" >&2; exit 1; }
    (cd "$work/debs" && sha256sum "$(basename "$deb")" >&2)
    dpkg-deb -x "$deb" "$dest.tmp"
done
[ -f "$dest.tmp/usr/x86_64-w64-mingw32/include/d2d1_3.h" ] \
    || { echo "The unpacked headers lack d2d1_3.h" >&2; exit 1; }
touch "$dest.tmp/$marker"
rm -rf "$dest"
mv "$dest.tmp" "$dest"
echo "$dest"
