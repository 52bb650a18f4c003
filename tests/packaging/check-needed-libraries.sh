#!/usr/bin/env bash
# Fails when a shipped binary (every ELF file under the installed tree) needs
# a shared library that is not in the allow-list, whose names every current
# distribution ships (tests/packaging/portable-sonames.txt). Prints what each
# binary needs, and the newest C and C++ library versions its symbols ask for.
#
#   check-needed-libraries.sh PREFIX ALLOW_LIST
set -euo pipefail
prefix="$1" allow_list="$2"

allowed="$(grep -v -e '^#' -e '^$' "$allow_list" | sort -u)"
binaries=0 failures=0

while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    binaries=$((binaries + 1))
    needed="$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sort -u)"
    [ -n "$needed" ] || { echo "FAIL: ${file#"$prefix"/} needs no library at all (not a dynamic binary?)"; failures=$((failures + 1)); continue; }
    versions="$(objdump -T "$file" | grep -o 'GLIBC_[0-9.]*\|GLIBCXX_[0-9.]*' | sort -Vu \
                | awk -F_ '{ newest[$1] = $0 } END { for (k in newest) print newest[k] }' | sort | tr '\n' ' ')"
    echo "${file#"$prefix"/}: $(tr '\n' ' ' <<<"$needed")(newest symbols: $versions)"
    outside="$(comm -23 <(echo "$needed") <(echo "$allowed"))"
    if [ -n "$outside" ]; then
        echo "FAIL: ${file#"$prefix"/} needs $(tr '\n' ' ' <<<"$outside")which not every distribution has under that name"
        failures=$((failures + 1))
    fi
done < <(find "$prefix" -type f -print0 | sort -z)

[ "$binaries" -gt 0 ] || { echo "FAIL: no binary under $prefix"; exit 1; }
[ "$failures" -eq 0 ] || exit 1
echo "the $binaries binaries need only libraries of $allow_list"
