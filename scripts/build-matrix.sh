#!/usr/bin/env bash
# Builds the configurations that users' and distributions' builds meet, beside the tree that
# ./test.sh tests, each in build-matrix/<name> with warnings as errors. Their tests are not run
# (./test.sh runs them once); where a configuration compiles them, that is for their warnings.
#
#   gcc-release-programs  GCC, Release (-O3), the programs only (./test.sh compiles the tests
#                    with GCC)
#   clang-release    clang 14, Release, tests compiled: no other tree compiles them with clang
#   distro-fortify3  GCC with a distribution's flags as Fedora passes them: Debian's hardening
#                    flags, -Wp,-D_FORTIFY_SOURCE=3 and build type None; programs only
#   no-gtest         BUILD_TESTING=OFF with GoogleTest hidden from CMake: the programs need none
#   all-types        every build type (Debug, RelWithDebInfo, Release, MinSizeRel) under both
#                    compilers, tests compiled: gcc-debug ... clang-minsizerel
#   COMPILER-TYPE[-programs]  one of those; -programs leaves the tests out (BUILD_TESTING=OFF)
#
# Prints each configuration's result and time, and fails when any failed.
# Usage: scripts/build-matrix.sh [configuration...]   (default: gcc-release-programs
#        clang-release distro-fortify3 no-gtest; MATRIX_DIR, default build-matrix; JOBS, default
#        nproc)
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh clang-14 || exit 1
MATRIX_DIR=${MATRIX_DIR:-build-matrix}
JOBS=${JOBS:-$(nproc)}
# The trees differ in their directory only: let ccache share what they compile alike.
export CCACHE_NOHASHDIR=1

configurations=("$@")
((${#configurations[@]} > 0)) ||
    configurations=(gcc-release-programs clang-release distro-fortify3 no-gtest)
expanded=()
for name in "${configurations[@]}"; do
    if [[ $name == all-types ]]; then
        for compiler in gcc clang; do
            for type in debug relwithdebinfo release minsizerel; do
                expanded+=("$compiler-$type")
            done
        done
    else
        expanded+=("$name")
    fi
done

# The CMake arguments and environment of one configuration, in the arrays args and env.
configure_args() {
    local name=$1 compiler type
    args=(-G Ninja -DZ417_WERROR=ON)
    env=()
    case $name in
        distro-fortify3)
            local flags ldflags
            flags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
            ldflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)"
            env=("CXXFLAGS=$flags -Wp,-D_FORTIFY_SOURCE=3" "LDFLAGS=$ldflags")
            args+=(-DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
            return 0
            ;;
        no-gtest)
            args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
                -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
            return 0
            ;;
    esac
    if [[ $name == *-programs ]]; then
        args+=(-DBUILD_TESTING=OFF)
        name=${name%-programs}
    fi
    compiler=${name%%-*}
    type=${name#*-}
    case $compiler in
        gcc) args+=(-DCMAKE_CXX_COMPILER=g++) ;;
        clang) args+=(-DCMAKE_CXX_COMPILER=clang++-14) ;;
        *) return 1 ;;
    esac
    case $type in
        debug) args+=(-DCMAKE_BUILD_TYPE=Debug) ;;
        relwithdebinfo) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
        release) args+=(-DCMAKE_BUILD_TYPE=Release) ;;
        minsizerel) args+=(-DCMAKE_BUILD_TYPE=MinSizeRel) ;;
        *) return 1 ;;
    esac
}

results=()
failed=0
for name in "${expanded[@]}"; do
    tree=$MATRIX_DIR/$name
    log=$MATRIX_DIR/$name.log
    mkdir -p "$MATRIX_DIR"
    if ! configure_args "$name"; then
        echo "build-matrix: no configuration called '$name'" >&2
        exit 2
    fi
    echo "== $name: ${env[*]} cmake ${args[*]}"
    start=$SECONDS
    # A fresh tree each time: a cached compiler or flag of an earlier run must not stand in.
    rm -rf "$tree"
    if env "${env[@]}" cmake -S . -B "$tree" "${args[@]}" >"$log" 2>&1 &&
        cmake --build "$tree" -j"$JOBS" >>"$log" 2>&1; then
        result=ok
    else
        result=FAILED
        failed=$((failed + 1))
        grep -E 'error|warning:|FAILED|CMake Error' "$log" | head -n 40 >&2
    fi
    results+=("$(printf '%-20s %-7s %4ds' "$name" "$result" $((SECONDS - start)))")
    echo "${results[-1]}"
done

echo "== the build matrix"
printf '%s\n' "${results[@]}"
((failed == 0))
