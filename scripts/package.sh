#!/usr/bin/env bash
# Builds the Debian package (z417-loader_<version>_<arch>.deb in <build dir>/package) and checks it
# with lintian, which fails on any error; its warnings and notes are shown.
# Usage: scripts/package.sh   (BUILD_DIR, default build, is the tree that ./test.sh uses)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"$(nproc)"
rm -rf "$BUILD_DIR/package"
cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$BUILD_DIR/package"
shopt -s nullglob
packages=("$BUILD_DIR"/package/z417-loader_*.deb)
if ((${#packages[@]} != 1)); then
    echo "expected one z417-loader_*.deb in $BUILD_DIR/package, found ${#packages[@]}" >&2
    exit 1
fi
lintian --fail-on error --display-info --tag-display-limit 0 "${packages[0]}"
echo "lintian: no error in ${packages[0]}"
