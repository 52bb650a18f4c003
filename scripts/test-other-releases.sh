#!/usr/bin/env bash
# Does what a user of a newer release does with the packages made here: in a
# fresh Debian 13 (trixie) root, for amd64 and, under qemu-user-static, for
# arm64, it
#   - installs the Debian package with apt, and renders the five programs
#     with kestrane-render, with lv2apply (the programs' preset values as
#     control values), with a small lilv host loading each preset, and with
#     the tests' bare VST3 host selecting each program as a host's program
#     menu does;
#   - installs the portable archive with its script as an ordinary user,
#     renders the same from the user's folders, and uninstalls it again;
# and compares every output with this machine's own (Debian 12, amd64
# package), sample for sample. Ends with "N passed, M failed".
#
#   bash scripts/test-other-releases.sh [amd64] [arm64]     (amd64 when none is named)
#
# Needs root (debootstrap, chroot) and Debian's mirror. The fresh roots are
# made once and kept in $KESTRANE_ROOTS_DIR (/var/tmp/kestrane-roots unless
# set; remove a root to make it again); each run works in a copy of them.
# A machine with no binfmt service (a container) gets qemu's aarch64 entry
# registered by hand, from /usr/lib/binfmt.d/qemu-aarch64.conf.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (debootstrap and chroot)" >&2; exit 1; }

architectures=("$@")
[ ${#architectures[@]} -gt 0 ] || architectures=(amd64)
for arch in "${architectures[@]}"; do
    case "$arch" in amd64 | arm64) ;; *) echo "usage: $0 [amd64] [arm64]" >&2; exit 2 ;; esac
done

release=trixie
roots="${KESTRANE_ROOTS_DIR:-/var/tmp/kestrane-roots}"
version=$(sed -n 's/^project(Kestrane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out="$PWD/build/other-releases"
uri=urn:ferrowaudio:kestrane
user=listener

bash scripts/install-deps.sh releases
started=$(date +%s)

passed=0 failed=0
pass() { echo "passed: $*"; passed=$((passed + 1)); }
fail() { echo "FAILED: $*"; failed=$((failed + 1)); }

# The mirror this machine installs from (never written into the project).
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
             | awk '$2 !~ /-/ && $3 == "main" { print $1; exit }')
[ -n "$mirror" ] || { echo "$0: no Debian mirror in the apt configuration" >&2; exit 1; }

#===============================================================================
# What runs the same in each root and on this machine: every render of one
# installation, into a folder. A render that fails leaves its file out.
#   render-all.sh VST3_BUNDLE LV2_FOLDER KESTRANE_RENDER HOSTS EXAMPLE DEST
render_script="$out/render-all.sh"
rm -rf "$out"
mkdir -p "$out"
cat >"$render_script" <<'EOF'
#!/bin/bash
vst3="$1" lv2="$2" renderer="$3" hosts="$4" example="$5" dest="$6"
uri=urn:ferrowaudio:kestrane
mkdir -p "$dest"
# lv2apply's control values for a program: its preset's port values.
preset_controls() {
    awk -v program="$1" '
        /^</ { label = "" }
        /rdfs:label "/ { label = $2; gsub(/[";]/, "", label) }
        /lv2:symbol "/ { symbol = $2; gsub(/[";]/, "", symbol) }
        /pset:value / && label == program { print "-c", symbol, $2 }' "$lv2/Kestrane.lv2/manifest.ttl"
}
for program in Air Booth Snap Hall Plate; do
    "$renderer" "$example" "$dest/render-$program.raw" --program "$program" --tail >"$dest/render-$program.log" 2>&1 \
        || rm -f "$dest/render-$program.raw"
    # shellcheck disable=SC2046 # the control values are words
    LV2_PATH="$lv2" lv2apply -i "$example" -o "$dest/lv2apply-$program.wav" $(preset_controls "$program") "$uri" \
        >"$dest/lv2apply-$program.log" 2>&1 || rm -f "$dest/lv2apply-$program.wav"
    LV2_PATH="$lv2" "$hosts/KestraneLv2PresetRender" "$lv2/Kestrane.lv2" "$uri" "$program" "$example" \
        "$dest/lv2preset-$program.wav" >"$dest/lv2preset-$program.log" 2>&1 || rm -f "$dest/lv2preset-$program.wav"
    "$hosts/KestraneVst3Render" "$vst3" "$example" "$dest/vst3-$program.wav" "$program" >"$dest/vst3-$program.log" 2>&1 \
        || rm -f "$dest/vst3-$program.wav"
done
EOF
chmod +x "$render_script"

renders=()
for program in Air Booth Snap Hall Plate; do
    renders+=("render-$program.raw" "lv2apply-$program.wav" "lv2preset-$program.wav" "vst3-$program.wav")
done

# Every render of DEST against the reference's: the samples (WAV files are
# decoded, so a header's details never count), bit for bit.
samples_of() {
    case "$1" in
        *.raw) cat "$1" ;;
        *) sox -V1 "$1" -t f32 - ;;
    esac
}
compare_renders() {
    local what="$1" dest="$2" name
    for name in "${renders[@]}"; do
        if [ ! -f "$dest/$name" ]; then
            fail "$what: $name was not written: $(tail -n 2 "$dest/${name%.*}.log" 2>/dev/null)"
        elif cmp -s <(samples_of "$dest/$name") <(samples_of "$out/reference/$name"); then
            pass "$what: $name has the Debian 12 build's samples"
        else
            fail "$what: $name differs from the Debian 12 build's"
        fi
    done
}

#===============================================================================
# The packages and hosts of this machine, and the reference renders.
bash scripts/package.sh
for arch in "${architectures[@]}"; do
    [ "$arch" = arm64 ] && bash scripts/package.sh --arch arm64
    bash scripts/build-package-hosts.sh "$arch" >/dev/null
done
package_of() { [ "$1" = amd64 ] && echo "build/kestrane_${version}_amd64.deb" || echo "build-arm64-package/kestrane_${version}_arm64.deb"; }
archive_of() { [ "$1" = amd64 ] && echo "build/kestrane-$version-linux-x86_64.tar.gz" || echo "build-arm64-package/kestrane-$version-linux-aarch64.tar.gz"; }
packaged=$(date +%s)

example="$out/click-and-tone-float.wav"
sox examples/click-and-tone.wav -e floating-point -b 32 "$example"
dpkg-deb -x "$(package_of amd64)" "$out/reference-root"
"$render_script" "$out/reference-root/usr/lib/vst3/Kestrane.vst3" "$out/reference-root/usr/lib/lv2" \
    "$out/reference-root/usr/bin/kestrane-render" "$PWD/build-arm64-package/hosts-amd64" "$example" "$out/reference"
for name in "${renders[@]}"; do
    [ -f "$out/reference/$name" ] || { echo "$0: the reference render $name failed on this machine" >&2; exit 1; }
done
# A program the VST3 host failed to select would leave every root agreeing on
# the wrong sound: each must be the LV2 bundle's loading the same preset.
for program in Air Booth Snap Hall Plate; do
    if cmp -s <(samples_of "$out/reference/vst3-$program.wav") <(samples_of "$out/reference/lv2preset-$program.wav"); then
        pass "Debian 12: the VST3 in $program gives the LV2 preset's samples"
    else
        fail "Debian 12: the VST3 in $program differs from the LV2 preset's samples"
    fi
done

#===============================================================================
# The roots.
register_aarch64_binfmt() {
    [ -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ] && return
    mountpoint -q /proc/sys/fs/binfmt_misc || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    grep -v '^#' /usr/lib/binfmt.d/qemu-aarch64.conf >/proc/sys/fs/binfmt_misc/register
}

# A fresh minimal root of the release, made once.
fresh_root() {
    local arch="$1"
    local root="$roots/$release-$arch-minbase"
    if [ ! -f "$root/.kestrane-complete" ]; then
        rm -rf "$root"
        mkdir -p "$roots"
        if [ "$arch" = "$(dpkg --print-architecture)" ]; then
            debootstrap --variant=minbase "$release" "$root" "$mirror" >&2
        else
            debootstrap --variant=minbase --foreign --arch "$arch" "$release" "$root" "$mirror" >&2
            chroot "$root" /debootstrap/debootstrap --second-stage >&2
        fi
        touch "$root/.kestrane-complete"
    fi
    echo "$root"
}

mounted=()
unmount_all() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; --i)); do umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true; done
    mounted=()
}
trap unmount_all EXIT

in_root() { chroot "$work_root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
as_user() { chroot "$work_root" env -i PATH="/home/$user/.local/bin:/usr/bin:/bin" HOME="/home/$user" LANG=C.UTF-8 \
                setpriv --reuid="$user" --regid="$user" --init-groups "$@"; }

for arch in "${architectures[@]}"; do
    [ "$arch" = arm64 ] && register_aarch64_binfmt
    echo "=== Debian 13 ($release), $arch"
    root_started=$(date +%s)
    pristine=$(fresh_root "$arch")
    work_root="$roots/$release-$arch-run"
    rm -rf "$work_root"
    cp -a "$pristine" "$work_root"
    for folder in proc sys dev; do
        mount --bind "/$folder" "$work_root/$folder"
        mounted+=("$work_root/$folder")
    done
    cp /etc/resolv.conf "$work_root/etc/resolv.conf"
    root_ready=$(date +%s)

    # The Debian package, as a user installs it; then what the checks run in.
    deb="$(package_of "$arch")"
    cp "$deb" "$work_root/tmp/"
    in_root apt-get update -q >/dev/null
    if in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$(basename "$deb")" >"$out/apt-$arch.log" 2>&1; then
        pass "$arch: apt installs $(basename "$deb")"
    else
        fail "$arch: apt does not install $(basename "$deb"): $(grep -E '^E:|Depends:' "$out/apt-$arch.log" | head -n 3)"
    fi
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends lilv-utils liblilv-0-0 >/dev/null
    mkdir -p "$work_root/opt/check"
    cp -a "$render_script" "$example" "$PWD/build-arm64-package/hosts-$arch" "$work_root/opt/check/"
    chmod -R a+rX "$work_root/opt/check"
    in_root /opt/check/render-all.sh /usr/lib/vst3/Kestrane.vst3 /usr/lib/lv2 /usr/bin/kestrane-render \
        "/opt/check/hosts-$arch" /opt/check/click-and-tone-float.wav /tmp/deb-renders
    compare_renders "$arch, Debian package" "$work_root/tmp/deb-renders"
    in_root dpkg --purge kestrane >/dev/null

    # The portable archive, as an ordinary user installs it.
    archive="$(archive_of "$arch")"
    in_root useradd --create-home "$user"
    cp "$archive" "$work_root/home/$user/"
    chroot "$work_root" chown "$user:$user" "/home/$user/$(basename "$archive")"
    name="$(basename "$archive" .tar.gz)"
    if as_user sh -c "cd && tar -xzf $name.tar.gz && ./$name/install.sh" >"$out/archive-$arch.log" 2>&1; then
        pass "$arch: the archive's install.sh installs as an ordinary user"
    else
        fail "$arch: the archive's install.sh: $(tail -n 2 "$out/archive-$arch.log")"
    fi
    as_user /opt/check/render-all.sh "/home/$user/.vst3/Kestrane.vst3" "/home/$user/.lv2" \
        "/home/$user/.local/bin/kestrane-render" "/opt/check/hosts-$arch" /opt/check/click-and-tone-float.wav \
        "/home/$user/archive-renders"
    compare_renders "$arch, portable archive" "$work_root/home/$user/archive-renders"
    as_user sh -c "cd && ./$name/install.sh --uninstall" >>"$out/archive-$arch.log" 2>&1 || fail "$arch: install.sh --uninstall"
    left="$(cd "$work_root/home/$user" && find .vst3 .lv2 .local -type f 2>/dev/null)"
    if [ -z "$left" ]; then
        pass "$arch: install.sh --uninstall leaves no file in ~/.vst3, ~/.lv2, ~/.local"
    else
        fail "$arch: install.sh --uninstall left $left"
    fi

    unmount_all
    rm -rf "$work_root"
    echo "$arch: root ready in $((root_ready - root_started)) s, checks in $(($(date +%s) - root_ready)) s"
done

echo
echo "Time: packages and hosts $((packaged - started)) s, total $(($(date +%s) - started)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
