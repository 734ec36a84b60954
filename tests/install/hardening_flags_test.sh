#!/usr/bin/env bash
# The hardening flags are added where the flags in force lack them, and only there: a
# distribution's own -Wp,-D_FORTIFY_SOURCE=3, stack protector and relro/now are neither repeated
# nor contradicted (a second _FORTIFY_SOURCE is "redefined", an error under -Werror), a flag the
# builder turned off stays off, a Debug build gets no _FORTIFY_SOURCE (it needs the optimiser),
# and Z417_HARDENING=OFF adds nothing. Each case configures the project (programs only) in a
# scratch tree and counts the flags on z417-load's compile and link lines.
# Usage: hardening_flags_test.sh SOURCE_DIR SCRATCH_DIR CXX_COMPILER
set -uo pipefail
source=$1
scratch=$2
compiler=$3

rm -rf "$scratch"
mkdir -p "$scratch"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# How often a whole word matching the pattern is on the line.
count() {
    grep -oE -- "(^| )$1( |$)" <<<"$2" | wc -l
}

distro_cxx='-O2 -Wp,-D_FORTIFY_SOURCE=3 -fstack-protector-strong -Wformat -Werror=format-security'
distro_ld='-Wl,-z,relro -Wl,-z,now'
# name | build type | CXXFLAGS | LDFLAGS | CMake option | times each is on the lines:
#   any _FORTIFY_SOURCE, -D_FORTIFY_SOURCE=2, stack protector, -Werror=format-security, relro, now
cases=(
    "plain Release|Release|||| 1 1 1 1 1 1"
    "distribution flags|None|$distro_cxx|$distro_ld|| 1 0 1 1 1 1"
    "fortify and stack protector turned off|Release|-U_FORTIFY_SOURCE -fno-stack-protector||| 1 0 1 1 1 1"
    "Debug|Debug|||| 0 0 1 1 1 1"
    "hardening off|Release|||-DZ417_HARDENING=OFF| 0 0 0 0 0 0"
)

for entry in "${cases[@]}"; do
    IFS='|' read -r name type cxxflags ldflags option want <<<"$entry"
    tree=$scratch/${name// /-}
    args=(-S "$source" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_COMPILER="$compiler"
        -DBUILD_TESTING=OFF -DZ417_BUILD_GUI=OFF -DZ417_USE_CCACHE=OFF)
    [[ -n $option ]] && args+=("$option")
    if ! CXXFLAGS=$cxxflags LDFLAGS=$ldflags timeout 60 cmake "${args[@]}" >"$tree.log" 2>&1; then
        cat "$tree.log" >&2
        fail "$name: the project does not configure"
        continue
    fi
    commands=$(cd "$tree" && ninja -t commands cli/z417-load)
    compile=$(grep -E ' -c [^ ]*/cli/main\.cpp$' <<<"$commands")
    # clang spells LINKER:-z,now as -Xlinker -z -Xlinker now.
    link=$(tail -n 1 <<<"$commands" | sed 's/-Xlinker -z -Xlinker /-Wl,-z,/g')
    have="$(count '[^ ]*_FORTIFY_SOURCE[^ ]*' "$compile") $(count '-D_FORTIFY_SOURCE=2' "$compile")"
    have+=" $(count '-f(no-)?stack-protector[^ ]*' "$compile") $(count '-Werror=format-security' "$compile")"
    have+=" $(count '[^ ]*relro[^ ]*' "$link") $(count '[^ ]*-z,now[^ ]*' "$link")"
    if [[ " $have" != "$want" ]]; then
        fail "$name: the flags are on the lines$have times, not$want (fortify, =2, stack protector, format-security, relro, now)"$'\n'"  compile: $compile"$'\n'"  link: $link"
    fi
done

if ((failures > 0)); then
    exit 1
fi
echo "hardening flags: added where the flags in force lack them, in ${#cases[@]} cases"
