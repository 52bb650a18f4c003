#!/usr/bin/env bash
# Fails when the plug-in's shared object has symbols the dynamic linker cannot resolve.
set -euo pipefail
bundle="$1"
so=$(find "$bundle/Contents" -name '*.so' | head -n 1)
[ -n "$so" ] || { echo "no shared object in $bundle"; exit 1; }
out=$(ldd -r "$so" 2>&1)
echo "$out"
if grep -qE "undefined symbol|not found" <<<"$out"; then
    echo "unresolved symbols in $so"
    exit 1
fi
echo "all symbols of $so resolve"
