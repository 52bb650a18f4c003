#!/usr/bin/env bash
# Installs the build into a fresh prefix with `cmake --install`, as a packager
# does, and checks what arrives: exactly the files of the install table (mode
# and path under the prefix), the programs' versions, the LV2 bundle as lilv
# reads it and the VST3 module's symbols.
#
#   check-install-tree.sh BUILD PREFIX TABLE VERSION
set -euo pipefail
build="$1" prefix="$2" table="$3" version="$4"
here="$(cd "$(dirname "$0")" && pwd)"

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

expected="$(grep -v -e '^#' -e '^$' "$table" | sort -k2)"
actual="$(cd "$prefix" && find . ! -type d -printf '%m %P\n' | sort -k2)"
diff -u <(echo "$expected") <(echo "$actual") || fail "the installed files differ from $table (- expected, + installed)"
odd_folders="$(cd "$prefix" && find . -type d ! -perm 755)"
[ -z "$odd_folders" ] || fail "folders not of mode 755: $odd_folders"
echo "the $(wc -l <<<"$actual") files of the install table, with their modes; every folder 755"

for command in kestrane kestrane-render; do
    printed="$("$prefix/bin/$command" --version)"
    [ "$printed" = "$version" ] || fail "$command --version printed '$printed', not $version"
done
echo "both programs print version $version"

bash "$here/check-lv2-bundle.sh" "$prefix/lib/lv2/Kestrane.lv2" >/dev/null || fail "the installed LV2 bundle"
echo "the installed LV2 bundle reads as it should"
bash "$here/check-module-symbols.sh" "$prefix/lib/vst3/Kestrane.vst3" >/dev/null || fail "the installed VST3 module"
echo "the installed VST3 module's symbols all resolve"
