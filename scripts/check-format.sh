#!/usr/bin/env bash
# Checks that every C++ file in the repository is laid out as .clang-format
# says (Debian's clang-format). With --fix, lays them out instead.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

mapfile -t files < <(git ls-files '*.cpp' '*.h')

if [ "${1:-}" = --fix ]; then
    clang-format -i "${files[@]}"
else
    clang-format --dry-run -Werror "${files[@]}"
    echo "check-format: ${#files[@]} files laid out as .clang-format says"
fi
