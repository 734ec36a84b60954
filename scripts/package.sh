#!/usr/bin/env bash
# Builds the two Debian packages, z417-load and z417-loader, with `dpkg-buildpackage -b` from
# debian/, in a copy of the tree's files under <build dir>/deb/, and checks them: contents, modes,
# control fields, hardening and the system's C++ runtime (tests/install/debian_package_test.sh),
# then lintian --pedantic, where any error, warning or pedantic note fails, and so does any
# informational hardening-no-* tag; what lintian reports is shown, with the overrides the packages
# carry and their reasons. The packages, their -dbgsym packages, .buildinfo and .changes land in
# <build dir>/package, with the source package (.dsc and .tar.xz), which lintian checks too.
#
# --twice builds them once more in another directory, compiling everything again without the
# compiler cache, and compares the two builds' packages byte for byte.
#
# SOURCE_DATE_EPOCH is the last commit's time (outside a git checkout, the change log's date, as
# dpkg takes it), so that the packages do not depend on when they were built. DEB_BUILD_OPTIONS
# is passed on (nocheck leaves the tests out); parallel= defaults to the machine's processors.
# CMAKE_CXX_COMPILER_LAUNCHER=ccache in the environment compiles the first build through ccache.
# Usage: scripts/package.sh [--twice]   (BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/.."

twice=false
case ${1:-} in
    --twice) twice=true ;;
    '') ;;
    *)
        echo "usage: scripts/package.sh [--twice]" >&2
        exit 2
        ;;
esac

scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
mkdir -p "$BUILD_DIR"
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
source_dir=$PWD
package=$(dpkg-parsechangelog -S Source)
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
    export SOURCE_DATE_EPOCH
fi
if [[ " ${DEB_BUILD_OPTIONS:-} " != *" parallel="* ]]; then
    DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)"
fi
export DEB_BUILD_OPTIONS
# debhelper gives the build a home of its own: ccache keeps its cache where it is now.
if [[ ${CMAKE_CXX_COMPILER_LAUNCHER:-} == *ccache* && -z ${CCACHE_DIR:-} ]]; then
    CCACHE_DIR=$(ccache -k cache_dir)
    export CCACHE_DIR
fi

# The tree's own files: in a git checkout, those git knows of or would add (what a clean clone
# holds, with the changes not yet committed); elsewhere everything but build trees.
copy_tree() {
    local to=$1
    rm -rf "$to"
    mkdir -p "$to"
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' file; do
                [[ -e $file ]] && printf '%s\0' "$file"
            done |
            tar --null -T - -cf - | tar -x -C "$to"
    else
        tar --exclude='./build*' --exclude='./obj-*' -cf - . | tar -x -C "$to"
    fi
}

# dpkg-buildpackage -b in DIR/<package>-<version>; the results land in DIR.
build_in() {
    local dir=$1 tree=$1/$package-$version
    copy_tree "$tree"
    echo "dpkg-buildpackage -b in $tree (DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS)"
    if ! (cd "$tree" && dpkg-buildpackage -b -us -uc) >"$dir/build.log" 2>&1; then
        tail -n 60 "$dir/build.log" >&2
        echo "dpkg-buildpackage failed: $dir/build.log" >&2
        exit 1
    fi
}

deb_dir=$BUILD_DIR/deb
rm -rf "$deb_dir"
build_in "$deb_dir/first"
out=$BUILD_DIR/package
rm -rf "$out"
mkdir -p "$out"
cp "$deb_dir/first"/*.deb "$deb_dir/first"/*.buildinfo "$deb_dir/first"/*.changes "$out"/

bash tests/install/debian_package_test.sh debs "$out" "$deb_dir/check" "$source_dir" "$version" \
    gui hardened system-runtime

# The source package too, for an archive or a PPA: a fresh copy, as a clean clone gives it.
copy_tree "$deb_dir/source/$package-$version"
(cd "$deb_dir/source" && dpkg-source -b "$package-$version") >"$deb_dir/source/dpkg-source.log" 2>&1 || {
    cat "$deb_dir/source/dpkg-source.log" >&2
    exit 1
}
cp "$deb_dir/source/${package}_$version".{dsc,tar.xz} "$out"/

changes=$out/${package}_${version}_$arch.changes
report=$out/lintian.txt
status=0
lintian --pedantic --fail-on error,warning,pedantic --display-info --show-overrides \
    --tag-display-limit 0 "$changes" "$out/${package}_$version.dsc" >"$report" 2>&1 || status=$?
grep -v '^running with root privileges' "$report" || true
if ((status != 0)); then
    echo "lintian: errors, warnings or pedantic notes in the packages of $changes or the source" >&2
    exit 1
fi
if grep -q '^I: [^ ]*: hardening-no-' "$report"; then
    echo "lintian: a program lacks Debian's hardening" >&2
    exit 1
fi
echo "lintian --pedantic: clean in $(cd "$out" && echo ./*.deb ./*.dsc)"

if $twice; then
    # Another directory and no compiler cache: the second build compiles everything itself, so
    # that neither the build path nor the cache's reuse can hide a difference.
    CCACHE_DISABLE=1 build_in "$deb_dir/second"
    differ=0
    for deb in "$deb_dir/first"/*.deb; do
        name=${deb##*/}
        if ! cmp -s "$deb" "$deb_dir/second/$name"; then
            echo "not reproducible: $name differs between the two builds" >&2
            diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$deb_dir/second/$name") >&2 || true
            differ=$((differ + 1))
        fi
    done
    second=$(cd "$deb_dir/second" && echo ./*.deb)
    if [[ $(cd "$deb_dir/first" && echo ./*.deb) != "$second" ]]; then
        echo "not reproducible: the second build made $second" >&2
        differ=$((differ + 1))
    fi
    ((differ == 0)) || exit 1
    echo "reproducible: both builds' packages are byte for byte the same:"
    (cd "$deb_dir/first" && sha256sum ./*.deb)
fi
