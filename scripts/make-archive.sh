#!/usr/bin/env bash
# Makes the portable archive of a build, for distributions other than Debian's
# and Ubuntu's: kestrane-VERSION-linux-ARCH.tar.gz, one folder of the same name
# with the two plug-in bundles, the Standalone app and kestrane-render (in
# bin/), their manual pages (in man/), the licence, the README and the install
# script (packaging/install.sh). scripts/package.sh calls it.
#
#   bash scripts/make-archive.sh BUILD OUT     writes into OUT, prints the archive's path
set -euo pipefail
build="$(cd "$1" && pwd)" out="$2"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "$0: no project version in $build/CMakeCache.txt" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" --strip >/dev/null

# The processor the binaries are for, as the VST3 bundle names its folder.
arch_folder="$(cd "$work/prefix/lib/vst3/Kestrane.vst3/Contents" && ls -d ./*-linux)"
arch="$(basename "$arch_folder" -linux)"
name="kestrane-$version-linux-$arch"

top="$work/$name"
mkdir -p "$top/bin" "$top/man"
cp -a "$work/prefix/lib/vst3/Kestrane.vst3" "$work/prefix/lib/lv2/Kestrane.lv2" "$top/"
cp -a "$work/prefix/bin/kestrane" "$work/prefix/bin/kestrane-render" "$top/bin/"
cp -a "$work/prefix/share/man/man1/kestrane.1.gz" "$work/prefix/share/man/man1/kestrane-render.1.gz" "$top/man/"
cp -a "$work/prefix/share/doc/kestrane/copyright" "$work/prefix/share/doc/kestrane/README.md" "$top/"
install -m 755 "$source_dir/packaging/install.sh" "$top/install.sh"

# The same bytes from the same build: names sorted, owner root, times from
# SOURCE_DATE_EPOCH (or the last commit), gzip without a time stamp.
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)}"
mkdir -p "$out"
archive="$(cd "$out" && pwd)/$name.tar.gz"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -C "$work" -cf - "$name" | gzip -9n >"$archive"
echo "$archive"
