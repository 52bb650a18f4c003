#!/usr/bin/env bash
# Builds Kestrane and makes its Debian package, build/kestrane_<version>_<arch>.deb,
# with CPack; then checks it with lintian. Install it with
#   sudo apt install ./build/kestrane_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target Kestrane_VST3 Kestrane_LV2 Kestrane_Standalone kestrane-render KestranePackagingFiles
(cd build && cpack -G DEB)

deb="$(ls -t build/kestrane_*.deb | head -n 1)"
lintian --fail-on error,warning "$deb"
echo "$deb: $(du -h "$deb" | cut -f1), lintian finds no error and no warning"
