#!/bin/sh
# Installs Kestrane from this folder (the portable archive), or takes it away
# again. Needs nothing but a POSIX shell and coreutils.
#
#   ./install.sh                  as an ordinary user: the plug-ins into ~/.vst3
#                                 and ~/.lv2, the programs into ~/.local/bin,
#                                 the manual pages into ~/.local/share/man;
#                                 as root: the same under /usr/local
#   ./install.sh --user           the first, also as root
#   ./install.sh --prefix DIR     under DIR, as under /usr/local
#   ./install.sh --uninstall ...  removes every file the same call installs
set -eu

here=$(cd "$(dirname "$0")" && pwd)
action=install
layout=
prefix=

usage() {
    echo "usage: $0 [--user | --prefix DIR] [--uninstall]" >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        --uninstall) action=uninstall ;;
        --user) layout=user ;;
        --prefix) [ $# -ge 2 ] || usage; layout=prefix; prefix=$2; shift ;;
        -h | --help) sed -n '2,12s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) usage ;;
    esac
    shift
done

if [ -z "$layout" ]; then
    if [ "$(id -u)" -eq 0 ]; then layout=prefix; prefix=/usr/local; else layout=user; fi
fi

if [ "$layout" = user ]; then
    : "${HOME:?HOME is not set}"
    vst3_dir="$HOME/.vst3"
    lv2_dir="$HOME/.lv2"
    bin_dir="$HOME/.local/bin"
    share_dir="${XDG_DATA_HOME:-$HOME/.local/share}"
else
    vst3_dir="$prefix/lib/vst3"
    lv2_dir="$prefix/lib/lv2"
    bin_dir="$prefix/bin"
    share_dir="$prefix/share"
fi
man_dir="$share_dir/man/man1"
doc_dir="$share_dir/doc/kestrane"

# What is installed: each file of the archive, and where it goes.
# One line each: SOURCE (in this folder) DESTINATION-FOLDER MODE.
manifest() {
    (cd "$here" && find Kestrane.vst3 Kestrane.lv2 -type f) | sort | while read -r file; do
        case "$file" in
            Kestrane.vst3/*) echo "$file $vst3_dir/$(dirname "$file") 644" ;;
            Kestrane.lv2/*) echo "$file $lv2_dir/$(dirname "$file") 644" ;;
        esac
    done
    echo "bin/kestrane $bin_dir 755"
    echo "bin/kestrane-render $bin_dir 755"
    echo "man/kestrane.1.gz $man_dir 644"
    echo "man/kestrane-render.1.gz $man_dir 644"
    echo "copyright $doc_dir 644"
    echo "README.md $doc_dir 644"
}

install_files() {
    manifest | while read -r source folder mode; do
        mkdir -p "$folder"
        cp "$here/$source" "$folder/"
        chmod "$mode" "$folder/$(basename "$source")"
    done
    echo "Kestrane.vst3 is installed in $vst3_dir, Kestrane.lv2 in $lv2_dir"
    echo "kestrane (the Standalone app) and kestrane-render are installed in $bin_dir"
    case ":${PATH:-}:" in
        *":$bin_dir:"*) ;;
        *) echo "$bin_dir is not on your PATH: add it, or run the programs by their full names" ;;
    esac
}

# Removes the files, then each folder they leave empty, up to the plug-in folders.
uninstall_files() {
    manifest | while read -r source folder mode; do
        rm -f "$folder/$(basename "$source")"
    done
    for folder in "$vst3_dir/Kestrane.vst3" "$lv2_dir/Kestrane.lv2" "$doc_dir"; do
        if [ -d "$folder" ]; then find "$folder" -depth -type d -empty -delete; fi
    done
    echo "Kestrane is no longer installed in $vst3_dir, $lv2_dir and $bin_dir"
}

"${action}_files"
