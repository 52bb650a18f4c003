#!/usr/bin/env bash
# Each installed manual page formats without a warning from man and groff;
# kestrane-render's lists the formats it writes.
#
#   check-manual-pages.sh PREFIX
set -euo pipefail
prefix="$1"
status=0
pages=("$prefix"/share/man/man1/*.1.gz)
[ "${#pages[@]}" -eq 2 ] || { echo "FAIL: two manual pages expected, found ${pages[*]}" >&2; exit 1; }

warnings="$(mktemp)"
trap 'rm -f "$warnings"' EXIT

for page in "${pages[@]}"; do
    text="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$warnings")"
    if [ -s "$warnings" ]; then
        echo "FAIL: man --warnings -l $page:" >&2
        cat "$warnings" >&2
        status=1
    fi
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS; do
        grep -q "^$section" <<<"$text" || { echo "FAIL: $page has no $section section" >&2; status=1; }
    done
    # The renderer's page lists the output formats, as its --help does.
    if [[ "$page" == */kestrane-render.1.gz ]]; then
        for extension in .wav .w64 .rf64 .aiff .flac .caf .ogg .opus .mp3; do
            grep -qF -- "$extension" <<<"$text" || { echo "FAIL: $page does not list $extension" >&2; status=1; }
        done
    fi
    echo "$(basename "$page"): $(sed -n '/^NAME/{n;p;q}' <<<"$text" | sed 's/^ *//')"
done
exit $status
