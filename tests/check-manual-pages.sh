#!/usr/bin/env bash
# Each installed manual page formats without a warning from man and groff.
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
    echo "$(basename "$page"): $(sed -n '/^NAME/{n;p;q}' <<<"$text" | sed 's/^ *//')"
done
exit $status
