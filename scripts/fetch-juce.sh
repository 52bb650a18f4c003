#!/usr/bin/env bash
# Fetches JUCE 8.0.6 from Debian's trixie source package (juce 8.0.6+ds-2),
# with Debian's patches applied, into a cache outside the build tree.
# Prints the path of the unpacked source tree on its last line.
#
# The mirror is read from this machine's own apt configuration; apt checks the
# downloaded files against the signed Sources index, dpkg-source checks them
# again against the .dsc, and we check the version that came out.
set -euo pipefail

version="8.0.6+ds-2"
upstream="8.0.6"
cache_root="${KESTRANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrane}"
dest="$cache_root/juce-$version"

verify_tree() {
    local tree="$1"
    [ -f "$tree/CMakeLists.txt" ] || return 1
    grep -q "project(JUCE VERSION $upstream" "$tree/CMakeLists.txt" || return 1
    [ -f "$tree/.kestrane-verified" ] || return 1
}

if verify_tree "$dest"; then
    echo "$dest"
    exit 0
fi

command -v dpkg-source >/dev/null || { echo "dpkg-source missing: run scripts/install-deps.sh" >&2; exit 1; }

find_mirror() {
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 2>/dev/null \
        | awk '$2 !~ /-/ && $3 == "main" { print $1; exit }'
}

mirror=$(find_mirror)
if [ -z "$mirror" ] && [ "$(id -u)" -eq 0 ]; then
    # apt lists the configured repositories only once it has fetched their indexes.
    apt-get update -q >&2 || true
    mirror=$(find_mirror)
fi
if [ -z "$mirror" ]; then
    echo "Could not read a Debian mirror from the apt configuration (run apt-get update first)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts" "$work/src"
echo "deb-src $mirror trixie main" > "$work/sources.list"

apt_opts=(
    -o "Dir::Etc::SourceList=$work/sources.list"
    -o "Dir::Etc::SourceParts=$work/parts"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
    -o "APT::Sandbox::User=root"
)

echo "Fetching juce $version source from $mirror (trixie)" >&2
apt-get -q "${apt_opts[@]}" update >&2
(cd "$work/src" && apt-get -q "${apt_opts[@]}" source --download-only "juce=$version" >&2)

dsc="$work/src/juce_$version.dsc"
[ -f "$dsc" ] || { echo "Download did not produce $dsc" >&2; exit 1; }

# apt has already compared every file with the checksums of the signed index;
# show them and let dpkg-source compare them with the .dsc once more.
(cd "$work/src" && sha256sum ./*.tar.* >&2)

mkdir -p "$cache_root"
rm -rf "$dest.tmp"
dpkg-source -x "$dsc" "$dest.tmp" >&2
grep -q "project(JUCE VERSION $upstream" "$dest.tmp/CMakeLists.txt" \
    || { echo "Unpacked tree is not JUCE $upstream" >&2; exit 1; }
grep -q "^juce ($version)" "$dest.tmp/debian/changelog" \
    || { echo "Unpacked tree is not Debian version $version" >&2; exit 1; }
touch "$dest.tmp/.kestrane-verified"
rm -rf "$dest"
mv "$dest.tmp" "$dest"
echo "$dest"
