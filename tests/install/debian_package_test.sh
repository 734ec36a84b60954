#!/usr/bin/env bash
# `cpack -G DEB` gives a package that Debian's tools accept as it is: every file where desktops,
# man and bash look for it, programs stripped, the usual modes, md5sums that match, dependencies
# read off the programs, and one version in the package, its change log and its metainfo.
# Usage: debian_package_test.sh BUILD_DIR SCRATCH_DIR SOURCE_DIR VERSION gui|nogui
set -uo pipefail
build=$1
scratch=$2
source=$3
version=$4
gui=$5

rm -rf "$scratch"
mkdir -p "$scratch"
if ! timeout 180 cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" \
    >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack -G DEB failed" >&2
    exit 1
fi
shopt -s nullglob
packages=("$scratch"/out/z417-loader_*.deb)
if ((${#packages[@]} != 1)); then
    echo "FAIL: cpack made ${#packages[@]} packages named z417-loader_*.deb, not one" >&2
    exit 1
fi
deb=${packages[0]}
root=$scratch/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$scratch/control"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

doc=usr/share/doc/z417-loader
expected=(
    usr/bin/z417-load usr/bin/z417-sim
    usr/share/man/man1/z417-load.1.gz usr/share/man/man1/z417-sim.1.gz
    usr/share/bash-completion/completions/z417-load
    $doc/copyright $doc/changelog.gz
    $doc/examples/README.md
)
for example in "$source"/examples/*.hex "$source"/examples/*.txt "$source"/examples/*.c; do
    expected+=("$doc/examples/${example##*/}")
done
if [[ $gui == gui ]]; then
    expected+=(
        usr/bin/z417-loader usr/share/man/man1/z417-loader.1.gz
        usr/share/applications/example.c_seed_3b374354.z417_loader.desktop
        usr/share/metainfo/example.c_seed_3b374354.z417_loader.metainfo.xml
        usr/share/icons/hicolor/scalable/apps/z417-loader.svg
    )
    for size in 16 32 48 64 128 256; do
        expected+=("usr/share/icons/hicolor/${size}x${size}/apps/z417-loader.png")
    done
fi
for file in "${expected[@]}"; do
    [[ -f $root/$file ]] || fail "the package lacks /$file"
done

# Every PNG icon is drawn at the size its directory names.
for png in "$root"/usr/share/icons/hicolor/*x*/apps/z417-loader.png; do
    size=${png%/apps/*}
    size=${size##*/}
    # Width and height: big-endian words at bytes 16 and 20 of the PNG header.
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }')
    [[ $dims == "$size" ]] || fail "${png#$root} is $dims, not $size"
done

# Each program runs from the package, stripped of its symbols; each manual page is compressed.
for program in "$root"/usr/bin/*; do
    readelf -S "$program" | grep -qE '\.(symtab|debug_info)\b' && fail "${program#$root} is not stripped"
done
[[ $(timeout 10 "$root/usr/bin/z417-load" --version) == "z417-load $version" ]] ||
    fail "the packaged z417-load does not say it is $version"
for page in "$root"/usr/share/man/man1/*; do
    gzip -t "$page" 2>/dev/null || fail "${page#$root} is not gzip data"
done

# Modes: directories 755, programs 755, everything else 644, all owned by root.
while read -r mode owner _ _ _ path; do
    case $mode in
        d*) want=drwxr-xr-x ;;
        -*) [[ $path == ./usr/bin/* ]] && want=-rwxr-xr-x || want=-rw-r--r-- ;;
        *) want="a file or directory" ;;
    esac
    [[ $mode == "$want" ]] || fail "$path has mode $mode, not $want"
    [[ $owner == root/root ]] || fail "$path belongs to $owner"
done < <(dpkg-deb -c "$deb")

# md5sums lists every file and matches what is there.
(cd "$root" && md5sum --quiet -c "$scratch/control/md5sums") || fail "md5sums does not match the files"
listed=$(wc -l <"$scratch/control/md5sums")
files=$(cd "$root" && find . -type f | wc -l)
((listed == files)) || fail "md5sums lists $listed files, the package holds $files"

# The dependencies come from the programs' own libraries, with versions.
depends=$(dpkg-deb -f "$deb" Depends)
need=(libc6 libstdc++6)
[[ $gui == gui ]] && need+=(libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6)
for library in "${need[@]}"; do
    pattern=$(sed 's/[+.]/\\&/g' <<<"$library")
    grep -qE "(^|, )$pattern \(>= [^)]+\)" <<<"$depends" || fail "Depends lacks '$library (>= ...)': $depends"
done

# One version everywhere.
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "the package's version is not $version"
changelog_version=$(zcat "$root/$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[[ $changelog_version == "$version" ]] ||
    fail "the change log's newest entry is $changelog_version, not $version"
if [[ $gui == gui ]]; then
    metainfo=$root/usr/share/metainfo/example.c_seed_3b374354.z417_loader.metainfo.xml
    release=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
    [[ $release == "$version" ]] || fail "the metainfo's newest release is $release, not $version"
fi

if ((failures > 0)); then
    echo "$failures problem(s) in $deb" >&2
    exit 1
fi
echo "$deb: contents, modes, md5sums and Depends as expected"
echo "Depends: $depends"
