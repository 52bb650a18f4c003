#!/usr/bin/env bash
# The portable archive (scripts/make-archive.sh), as a user of another
# distribution meets it: unpacked, installed by its script into a home of its
# own (--user) and under a prefix (--prefix, as root's /usr/local), where the
# plug-in hosts and the shell look; its kestrane-render writes the build's
# bytes; --uninstall then leaves no file behind.
#
#   check-portable-archive.sh BUILD OUT SIGNAL
set -euo pipefail
build="$1" out="$2" signal="$3"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
archive="$(bash "$source_dir/scripts/make-archive.sh" "$build" "$out")"
name="$(basename "$archive" .tar.gz)"
[[ "$name" =~ ^kestrane-[0-9.]+-linux-(x86_64|aarch64)$ ]] || fail "the archive's name $name"
tar -xzf "$archive" -C "$out"
[ "$(tar -tzf "$archive" | cut -d/ -f1 | sort -u)" = "$name" ] || fail "the archive holds more than its folder $name"
echo "$(basename "$archive"): $(stat -c %s "$archive") bytes, $(tar -tzf "$archive" | grep -vc '/$') files"

# LAYOUT ROOT ARGS...: installs with ARGS, checks the files, renders, uninstalls.
check_layout() {
    local layout="$1" root="$2"
    shift 2
    local vst3 lv2 bin man
    if [ "$layout" = user ]; then
        vst3="$root/.vst3" lv2="$root/.lv2" bin="$root/.local/bin" man="$root/.local/share/man/man1"
    else
        vst3="$root/lib/vst3" lv2="$root/lib/lv2" bin="$root/bin" man="$root/share/man/man1"
    fi

    HOME="$root" XDG_DATA_HOME= "$out/$name/install.sh" "$@" >"$out/install-$layout.log" \
        || { cat "$out/install-$layout.log" >&2; fail "install.sh $*"; }
    for file in "$vst3/Kestrane.vst3/Contents/$(basename "$(ls -d "$out/$name"/Kestrane.vst3/Contents/*-linux)")/Kestrane.so" \
                "$vst3/Kestrane.vst3/Contents/Resources/moduleinfo.json" \
                "$lv2/Kestrane.lv2/manifest.ttl" "$lv2/Kestrane.lv2/libKestrane.so" \
                "$man/kestrane.1.gz" "$man/kestrane-render.1.gz"; do
        [ -f "$file" ] || fail "install.sh $* did not install $file"
    done
    for program in kestrane kestrane-render; do
        [ -x "$bin/$program" ] || fail "install.sh $* did not install $bin/$program"
    done
    [ "$(cd "$out/$name" && find Kestrane.vst3 Kestrane.lv2 -type f | sort)" = \
      "$( (cd "$vst3" && find Kestrane.vst3 -type f; cd "$lv2" && find Kestrane.lv2 -type f) | sort)" ] \
        || fail "the installed bundles differ from the archive's"

    "$bin/kestrane-render" "$signal" "$out/render-$layout.wav" --program Hall --tail
    "$build/kestrane-render" "$signal" "$out/render-build.wav" --program Hall --tail
    cmp "$out/render-$layout.wav" "$out/render-build.wav" || fail "the archive's kestrane-render writes other bytes than the build's"
    echo "install.sh $*: every file in place; kestrane-render writes the build's bytes"

    HOME="$root" XDG_DATA_HOME= "$out/$name/install.sh" "$@" --uninstall >/dev/null || fail "install.sh $* --uninstall"
    local left
    left="$(find "$root" ! -type d)"
    [ -z "$left" ] || fail "install.sh $* --uninstall left $left"
    echo "install.sh $* --uninstall: no file left"
}

check_layout user "$out/home" --user
check_layout prefix "$out/usr-local" --prefix "$out/usr-local"
