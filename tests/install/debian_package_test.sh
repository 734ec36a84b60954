#!/usr/bin/env bash
# The Debian packages are the ones Debian's tools accept as they are, whether `cpack -G DEB` made
# them from a build tree or dpkg-buildpackage from debian/ (scripts/package.sh): z417-load (the
# command-line loader, the simulated board, their manual pages and completion, the examples; no
# Qt) and, with the desktop program built, z417-loader (the window, its desktop entry, icons,
# metainfo and manual page; needing z417-load of its own version). In each: exactly its own
# files, where desktops, man and bash look for them, programs stripped and hardened and linking
# the system's C++ runtime unless built with it, the usual modes, md5sums that match,
# dependencies read off the programs, and one version in the package, its change log and its
# metainfo. Both ways are checked against the same lists, so they make the same packages.
# Usage: debian_package_test.sh cpack BUILD_DIR | debs DEB_DIR
#            SCRATCH_DIR SOURCE_DIR VERSION gui|nogui hardened|plain system-runtime|static-runtime
set -uo pipefail
mode=$1
from=$2
scratch=$3
source=$4
version=$5
gui=$6
hardened=$7
runtime=$8

rm -rf "$scratch"
mkdir -p "$scratch"
case $mode in
    cpack)
        out=$scratch/out
        if ! timeout 180 cpack -G DEB --config "$from/CPackConfig.cmake" -B "$out" \
            >"$scratch/cpack.log" 2>&1; then
            cat "$scratch/cpack.log" >&2
            echo "FAIL: cpack -G DEB failed" >&2
            exit 1
        fi
        ;;
    debs) out=$from ;;
    *)
        echo "FAIL: no way to make packages called '$mode'" >&2
        exit 1
        ;;
esac

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

names=(z417-load)
[[ $gui == gui ]] && names+=(z417-loader)
arch=$(dpkg --print-architecture)
# The programs' detached debugging symbols (dh_strip's -dbgsym packages) are not among them.
made=$(find "$out" -maxdepth 1 -name '*.deb' ! -name '*-dbgsym_*' -printf '%f\n' | sort | paste -sd' ')
want=$(for name in "${names[@]}"; do echo "${name}_${version}_$arch.deb"; done | sort | paste -sd' ')
if [[ $made != "$want" ]]; then
    echo "FAIL: $mode made '$made', not '$want'" >&2
    exit 1
fi

# Each package's files, exactly: nothing missing and nothing that belongs to the other one.
expected_files() {
    local doc=usr/share/doc/$1 example size
    echo "$doc/copyright"
    echo "$doc/changelog.gz"
    case $1 in
        z417-load)
            echo usr/bin/z417-load
            echo usr/bin/z417-sim
            echo usr/share/man/man1/z417-load.1.gz
            echo usr/share/man/man1/z417-sim.1.gz
            echo usr/share/bash-completion/completions/z417-load
            echo usr/share/bash-completion/completions/z417-sim
            echo "$doc/examples/README.md"
            echo "$doc/examples/build.sh"
            for example in "$source"/examples/*.hex "$source"/examples/*.txt "$source"/examples/*.c; do
                echo "$doc/examples/${example##*/}"
            done
            ;;
        z417-loader)
            echo usr/bin/z417-loader
            echo usr/share/man/man1/z417-loader.1.gz
            echo usr/share/applications/example.c_seed_3b374354.z417_loader.desktop
            echo usr/share/metainfo/example.c_seed_3b374354.z417_loader.metainfo.xml
            echo usr/share/mime/packages/z417-loader-ihex.xml
            echo usr/share/icons/hicolor/scalable/apps/z417-loader.svg
            for size in 16 32 48 64 128 256; do
                echo "usr/share/icons/hicolor/${size}x${size}/apps/z417-loader.png"
            done
            ;;
    esac
    [[ -f $source/packaging/lintian/$1 ]] && echo "usr/share/lintian/overrides/$1"
}

# The hardening lintian looks for: read-only relocations bound at start, a position-independent
# program, the stack protector, and glibc's checked calls.
check_hardening() {
    local program=$1 name=${1#"$2"}
    readelf -lW "$program" | grep -q GNU_RELRO || fail "$name has no read-only relocations (relro)"
    readelf -dW "$program" | grep -qE '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*\bNOW\b' ||
        fail "$name is not bound at start (now)"
    readelf -dW "$program" | grep -qE '\(FLAGS_1\).*\bPIE\b' || fail "$name is no position-independent program"
    local symbols
    symbols=$(readelf --dyn-syms -W "$program")
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$name has no stack protector"
    grep -qE '__[a-z_]+_chk@' <<<"$symbols" || fail "$name calls no checked glibc function (_FORTIFY_SOURCE)"
}

for name in "${names[@]}"; do
    deb=$out/${name}_${version}_$arch.deb
    root=$scratch/root/$name
    control=$scratch/control/$name
    mkdir -p "$scratch/root" "$scratch/control"
    if ! dpkg-deb -x "$deb" "$root" || ! dpkg-deb -e "$deb" "$control"; then
        echo "FAIL: $deb cannot be unpacked" >&2
        exit 1
    fi
    doc=usr/share/doc/$name

    missing=$(comm -23 <(expected_files "$name" | sort) <(cd "$root" && find . -type f | sed 's|^\./||' | sort))
    extra=$(comm -13 <(expected_files "$name" | sort) <(cd "$root" && find . -type f | sed 's|^\./||' | sort))
    [[ -z $missing ]] || fail "$name lacks:"$'\n'"$missing"
    [[ -z $extra ]] || fail "$name holds what it should not:"$'\n'"$extra"

    # Each program is stripped and hardened; each manual page is compressed.
    for program in "$root"/usr/bin/*; do
        readelf -S "$program" | grep -qE '\.(symtab|debug_info|comment)\b' &&
            fail "${program#"$root"} in $name is not stripped"
        [[ $hardened == hardened ]] && check_hardening "$program" "$root"
        # The C++ runtime is the system's, which Debian's updates reach, unless asked otherwise.
        if [[ $runtime == system-runtime ]]; then
            readelf -dW "$program" | grep -q 'NEEDED.*\[libstdc++\.so\.6\]' ||
                fail "${program#"$root"} in $name does not link the system's libstdc++"
        fi
    done
    for page in "$root"/usr/share/man/man1/*; do
        gzip -t "$page" 2>/dev/null || fail "${page#"$root"} is not gzip data"
    done

    # Modes: directories 755, programs 755, everything else 644, all owned by root.
    while read -r mode owner _ _ _ path; do
        case $mode in
            d*) want=drwxr-xr-x ;;
            -*) [[ $path == ./usr/bin/* ]] && want=-rwxr-xr-x || want=-rw-r--r-- ;;
            *) want="a file or directory" ;;
        esac
        [[ $mode == "$want" ]] || fail "$path in $name has mode $mode, not $want"
        [[ $owner == root/root ]] || fail "$path in $name belongs to $owner"
    done < <(dpkg-deb -c "$deb")

    # md5sums lists every file and matches what is there.
    (cd "$root" && md5sum --quiet -c "$control/md5sums") || fail "$name: md5sums does not match the files"
    listed=$(wc -l <"$control/md5sums")
    files=$(cd "$root" && find . -type f | wc -l)
    ((listed == files)) || fail "$name: md5sums lists $listed files, the package holds $files"

    # One version everywhere, and the licence.
    [[ $(dpkg-deb -f "$deb" Package) == "$name" ]] || fail "$deb does not say it is $name"
    [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "$name's version is not $version"
    changelog_version=$(zcat "$root/$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
    [[ $changelog_version == "$version" ]] ||
        fail "$name's change log's newest entry is $changelog_version, not $version"
    grep -qx 'License: MIT' "$root/$doc/copyright" || fail "$name's copyright file names no MIT licence"
done

# z417-load: the command line without Qt, whatever the programs link.
load=$scratch/root/z417-load
load_deb=$out/z417-load_${version}_$arch.deb
[[ $(timeout 10 "$load/usr/bin/z417-load" --version) == "z417-load $version" ]] ||
    fail "the packaged z417-load does not say it is $version"
for program in "$load"/usr/bin/*; do
    readelf -dW "$program" | grep -i 'NEEDED.*qt' && fail "${program#"$load"} in z417-load links Qt"
done
depends=$(dpkg-deb -f "$load_deb" Depends)
grep -qi qt <<<"$depends" && fail "z417-load depends on Qt: $depends"
for library in libc6 libstdc++6; do
    pattern=$(sed 's/[+.]/\\&/g' <<<"$library")
    grep -qE "(^|, )$pattern \(>= [^)]+\)" <<<"$depends" || fail "z417-load's Depends lacks '$library (>= ...)': $depends"
done
# libudev is loaded for the port list and the station, so dpkg-shlibdeps cannot see it.
[[ ", $depends, " == *", libudev1, "* ]] || fail "z417-load does not depend on libudev1: $depends"
[[ $(dpkg-deb -f "$load_deb" Recommends) == "sdcc-ucsim, libssl3t64 | libssl3" ]] ||
    fail "z417-load does not recommend sdcc-ucsim (s51 for z417-sim --run) and libcrypto (loaded for --report)"
[[ $(dpkg-deb -f "$load_deb" Suggests) == bash-completion ]] || fail "z417-load does not suggest bash-completion"
# CLI11 is compiled into z417-load and z417-sim: its notice travels with them.
grep -qx 'License: BSD-3-clause' "$load/usr/share/doc/z417-load/copyright" &&
    grep -q 'University of Cincinnati' "$load/usr/share/doc/z417-load/copyright" ||
    fail "z417-load's copyright file lacks the notice of CLI11, which its programs are built with"

# The examples' README names no script that the package lacks.
examples=$load/usr/share/doc/z417-load/examples
for script in $(grep -oE '[A-Za-z0-9_./-]+\.sh\b' "$examples/README.md" | sort -u); do
    [[ -f $examples/${script#./} ]] || fail "the installed examples' README names $script, which is not installed"
done

if [[ $gui == gui ]]; then
    # z417-loader: z417-load of exactly its own version, and Qt read off the window.
    loader=$scratch/root/z417-loader
    loader_deb=$out/z417-loader_${version}_$arch.deb
    depends=$(dpkg-deb -f "$loader_deb" Depends)
    [[ ", $depends, " == *", z417-load (= $version), "* ]] ||
        fail "z417-loader does not depend on 'z417-load (= $version)': $depends"
    for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6; do
        pattern=$(sed 's/[+.]/\\&/g' <<<"$library")
        grep -qE "(^|, )$pattern \(>= [^)]+\)" <<<"$depends" || fail "z417-loader's Depends lacks '$library (>= ...)': $depends"
    done

    # Every PNG icon is drawn at the size its directory names.
    for png in "$loader"/usr/share/icons/hicolor/*x*/apps/z417-loader.png; do
        size=${png%/apps/*}
        size=${size##*/}
        # Width and height: big-endian words at bytes 16 and 20 of the PNG header.
        dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }')
        [[ $dims == "$size" ]] || fail "${png#"$loader"} is $dims, not $size"
    done

    metainfo=$loader/usr/share/metainfo/example.c_seed_3b374354.z417_loader.metainfo.xml
    release=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
    [[ $release == "$version" ]] || fail "the metainfo's newest release is $release, not $version"
    grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "the metainfo names no MIT licence"
fi

if ((failures > 0)); then
    echo "$failures problem(s) in the packages of $out" >&2
    exit 1
fi
for name in "${names[@]}"; do
    deb=$out/${name}_${version}_$arch.deb
    echo "$name: contents, modes, md5sums and control fields as expected"
    dpkg-deb -f "$deb" Depends Recommends Suggests | sed 's/^/  /'
done
