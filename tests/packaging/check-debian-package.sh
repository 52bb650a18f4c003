#!/usr/bin/env bash
# The Debian package, built by CPack from this build folder into OUT and
# unpacked into OUT/root (never into the machine's own /usr).
#
#   check-debian-package.sh build    BUILD OUT VERSION    make, find and unpack the package
#   check-debian-package.sh contents OUT TABLE VERSION    its files match the install table under /usr; its control fields
#   check-debian-package.sh render   OUT BUILD SIGNAL     its kestrane-render writes what the build's writes
#   check-debian-package.sh lintian  OUT                  lintian finds no error and no warning
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
package() { echo "$1/kestrane_$2_$(dpkg --print-architecture).deb"; }

mode="$1"
shift

case "$mode" in
build)
    build="$1" out="$2" version="$3"
    rm -rf "$out"
    mkdir -p "$out"
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 \
        || { cat "$out/cpack.log" >&2; fail "cpack"; }
    deb="$(package "$out" "$version")"
    [ -f "$deb" ] || fail "cpack did not write $deb: $(ls "$out")"
    dpkg-deb -x "$deb" "$out/root"
    echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, unpacked into $out/root"
    ;;

contents)
    out="$1" table="$2" version="$3"
    deb="$(package "$out" "$version")"
    listing="$(dpkg-deb -c "$deb")"

    # Every file as root's, with the install table's mode, under /usr.
    expected="$(grep -v -e '^#' -e '^$' "$table" | awk '{ print $1, "root/root", "./usr/" $2 }' | sort -k3)"
    actual="$(awk '$1 !~ /^d/ {
                    m = 0
                    for (i = 2; i <= 10; ++i) m = m * 2 + (substr($1, i, 1) != "-")
                    printf "%o %s %s\n", m, $2, $6
                }' <<<"$listing" | sort -k3)"
    diff -u <(echo "$expected") <(echo "$actual") || fail "the package's files differ from the install table (- expected, + packaged)"

    # No folder but those that hold the files (nothing outside /usr, no empty ones).
    folders="$(awk '$1 ~ /^d/ { print $6 }' <<<"$listing" | sed 's,/$,,' | sort)"
    parents="$(awk '{ print $3 }' <<<"$expected" | while read -r f; do
                   while f="$(dirname "$f")"; [ "$f" != . ]; do echo "$f"; done
               done | sort -u)"
    diff -u <(echo "$parents") <(grep -vx '\.' <<<"$folders") || fail "folders other than the files' own"
    odd_folders="$(awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' <<<"$listing")"
    [ -z "$odd_folders" ] || fail "folders not root's with mode 755: $odd_folders"
    echo "$(wc -l <<<"$actual") files, as in the install table under /usr"

    field() { dpkg-deb -f "$deb" "$1"; }
    dpkg-deb -f "$deb"
    [ "$(field Package)" = kestrane ] || fail "Package"
    [ "$(field Version)" = "$version" ] || fail "Version"
    [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture"
    [ "$(field Section)" = sound ] || fail "Section"
    [ "$(field Priority)" = optional ] || fail "Priority"
    [[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is not 'name <address>'"
    [[ "$(field Homepage)" =~ ^https://[^\ ]+$ ]] || fail "Homepage is not an https address"
    [ "$(field Description | wc -l)" -gt 5 ] || fail "no long description"

    # Computed from the binaries, plus the windowing libraries they open at run
    # time: every package a binary links, under the names Debian 12 and 13 and
    # Ubuntu 22.04 and 24.04 all know it by, and nothing for building or testing.
    # A library renamed in the 64-bit time transition comes with both names.
    groups="$(field Depends | tr ',' '\n' | sed 's/([^)]*)//g; s/  */ /g; s/^ //; s/ $//' | grep -v '^$' | sort -u)"
    for needed in libc6 libstdc++6 libgcc-s1 "libasound2t64 | libasound2" libfreetype6 libfontconfig1 \
                  zlib1g libsndfile1 libsoxr0 libx11-6 libxext6; do
        grep -qxF "$needed" <<<"$groups" || fail "Depends lacks $needed"
    done
    names="$(tr '|' '\n' <<<"$groups" | sed 's/^ //; s/ $//')"
    if grep -E -e '-dev$' -e '^(jackd2|libjack|lilv-utils|xvfb|libgtest|libbenchmark|cmake)' \
               -e '^(libflac|libvorbis|libogg|libpng|libjpeg)' <<<"$names"; then
        fail "Depends names packages the binaries do not need"
    fi
    ;;

render)
    out="$1" build="$2" signal="$3"
    for kind in package build; do
        [ "$kind" = package ] && renderer="$out/root/usr/bin/kestrane-render" || renderer="$build/kestrane-render"
        "$renderer" "$signal" "$out/render-$kind.wav" --program Hall --tail
    done
    cmp "$out/render-package.wav" "$out/render-build.wav" || fail "the package's kestrane-render writes other bytes than the build's"
    echo "the package's kestrane-render writes the build's bytes ($(stat -c %s "$out/render-build.wav") bytes)"
    ;;

lintian)
    out="$1"
    deb="$(ls "$out"/kestrane_*.deb)"
    lintian --fail-on error,warning --display-info --no-tag-display-limit "$deb" || fail "lintian"
    echo "lintian: no error, no warning"
    ;;

*)
    fail "unknown mode $mode"
    ;;
esac
