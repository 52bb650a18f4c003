#!/usr/bin/env bash
# Fetches JUCE 8.0.6 from Debian's trixie source package (juce 8.0.6+ds-2),
# with Debian's patches applied, into a cache outside the build tree, then
# applies our own few changes to the framework (patches/juce/*.patch, each
# with a header saying what it changes and why) to a copy of that tree.
# Prints the path of the patched source tree on its last line.
#
# The mirror is read from this machine's own apt configuration; apt checks the
# downloaded files against the signed Sources index, dpkg-source checks them
# again against the .dsc, and we check the version that came out.
#
# The Debian tree stays as dpkg-source made it, for checkouts from before the
# patches. The patched copy's name carries a checksum of the patches, and a
# marker inside it lists them: a tree made with other patches, or none, is
# never taken for this one, and a build on another branch keeps its own.
set -euo pipefail

version="8.0.6+ds-2"
upstream="8.0.6"
cache_root="${KESTRANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrane}"
dest="$cache_root/juce-$version"
patch_dir="$(cd "$(dirname "$0")/.." && pwd)/patches/juce"

patches=("$patch_dir"/*.patch)
[ -f "${patches[0]}" ] || { echo "No patches in $patch_dir" >&2; exit 1; }
patch_sums=$(cd "$patch_dir" && sha256sum ./*.patch)
patched_dest="$dest-patched-$(sha256sum <<<"$patch_sums" | cut -c1-12)"
patch_marker=".kestrane-patches"

verify_tree() {
    local tree="$1"
    [ -f "$tree/CMakeLists.txt" ] || return 1
    grep -q "project(JUCE VERSION $upstream" "$tree/CMakeLists.txt" || return 1
    [ -f "$tree/.kestrane-verified" ] || return 1
}

verify_patched_tree() {
    local tree="$1"
    verify_tree "$tree" || return 1
    [ -f "$tree/$patch_marker" ] || return 1
    [ "$(cat "$tree/$patch_marker")" = "$patch_sums" ] || return 1
}

# Copies the verified Debian tree and applies the patches in order of their names,
# each exactly where it was made (no fuzz): a patch that no longer fits fails.
make_patched_tree() {
    local tmp
    tmp=$(mktemp -d "$patched_dest.tmp.XXXXXX")
    cp -a "$dest/." "$tmp/"
    rm -f "$tmp/$patch_marker"
    for p in "${patches[@]}"; do
        echo "Applying $(basename "$p")" >&2
        patch -p1 --batch --forward --no-backup-if-mismatch --fuzz=0 --quiet -d "$tmp" <"$p" >&2 \
            || { rm -rf "$tmp"; echo "$(basename "$p") does not apply to JUCE $version" >&2; exit 1; }
    done
    printf '%s\n' "$patch_sums" >"$tmp/$patch_marker"

    # Another configure may have made the same tree meanwhile: keep the first.
    if ! mv -T "$tmp" "$patched_dest" 2>/dev/null; then
        rm -rf "$tmp"
        verify_patched_tree "$patched_dest" || { echo "$patched_dest is not the patched tree" >&2; exit 1; }
    fi
}

if verify_patched_tree "$patched_dest"; then
    echo "$patched_dest"
    exit 0
fi

if verify_tree "$dest"; then
    # Only the patched copy is missing, or is stale: make it anew.
    rm -rf "$patched_dest"
    make_patched_tree
    echo "$patched_dest"
    exit 0
fi

command -v dpkg-source >/dev/null || { echo "dpkg-source missing: run scripts/install-deps.sh" >&2; exit 1; }
command -v patch >/dev/null || { echo "patch missing: run scripts/install-deps.sh" >&2; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/debian-mirror.sh"
mirror=$(debian_mirror)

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
rm -rf "$patched_dest"
make_patched_tree
echo "$patched_dest"
