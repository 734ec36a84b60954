#!/usr/bin/env bash
# Builds the two Debian packages, z417-load and z417-loader (<name>_<version>_<arch>.deb in
# <build dir>/package), and checks them with lintian --pedantic: any error, warning or pedantic
# note fails, and so does any informational hardening-no-* tag; what lintian reports is shown,
# with the overrides the packages carry and their reasons.
# Usage: scripts/package.sh   (BUILD_DIR, default build, is the tree that ./test.sh uses)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"$(nproc)"
rm -rf "$BUILD_DIR/package"
cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$BUILD_DIR/package"

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD_DIR/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
packages=()
for name in z417-load z417-loader; do
    deb=$BUILD_DIR/package/${name}_${version}_$arch.deb
    if [[ ! -f $deb ]]; then
        echo "cpack made no $deb" >&2
        exit 1
    fi
    packages+=("$deb")
done

report=$BUILD_DIR/package/lintian.txt
status=0
lintian --pedantic --fail-on error,warning,pedantic --display-info --show-overrides \
    --tag-display-limit 0 "${packages[@]}" >"$report" 2>&1 || status=$?
grep -v '^running with root privileges' "$report" || true
if ((status != 0)); then
    echo "lintian: errors, warnings or pedantic notes in ${packages[*]}" >&2
    exit 1
fi
if grep -q '^I: [^ ]*: hardening-no-' "$report"; then
    echo "lintian: a program lacks Debian's hardening" >&2
    exit 1
fi
echo "lintian --pedantic: clean in ${packages[*]}"
