#!/usr/bin/env bash
# Cross-builds z417-load.exe for 64-bit Windows with mingw-w64 (static: no DLLs to ship) into
# build-windows/, and packs build-windows/z417-load-VERSION-windows-x64.zip (VERSION the project's,
# as the program's version resource and --version give it) with the program, the README,
# the licence and the examples. Installs the cross compiler, what the build needs and Wine first
# when they are missing.
# Usage: scripts/build-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# CLI11 is header-only: the cross build takes the build machine's headers (cmake/HostCli11.cmake).
# Wine comes along, so that the program built can be tried at once (wine64 build-windows/...).
scripts/install-deps.sh --only cmake ninja-build ccache libcli11-dev g++-mingw-w64-x86-64-posix \
    zip wine64

BUILD_DIR=${WINDOWS_BUILD_DIR:-build-windows}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
cmake --build "$BUILD_DIR" -j"$(nproc)" --target z417-load
x86_64-w64-mingw32-strip -o "$BUILD_DIR/z417-load.exe" "$BUILD_DIR/cli/z417-load.exe"

# The zip: the program at the top, the README and the licence, the examples with their sources,
# and the notices of what is compiled or linked into the program (CLI11's option parser, the
# mingw-w64 runtime and winpthreads, GCC's runtime libraries), whose licences ask for them beside a
# program in binary form.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
[[ -n $version ]] || { echo "no project version in $BUILD_DIR/CMakeCache.txt" >&2; exit 1; }
name=z417-load-$version-windows-x64
stage="$BUILD_DIR/zip/$name"
rm -rf "$BUILD_DIR/zip" "$BUILD_DIR/$name.zip"
mkdir -p "$stage/examples" "$stage/notices"
cp "$BUILD_DIR/z417-load.exe" README.md LICENSE "$stage/"
cp examples/*.hex examples/*.txt examples/*.c examples/README.md examples/build.sh "$stage/examples/"
cp /usr/share/doc/libcli11-dev/copyright "$stage/notices/cli11.txt"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/notices/mingw-w64.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/notices/gcc-runtime.txt"
(cd "$BUILD_DIR/zip" && zip -q -r -X "../$name.zip" "$name")
echo "Built $BUILD_DIR/z417-load.exe and $BUILD_DIR/$name.zip"
