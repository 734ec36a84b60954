#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, when any is missing.
# With --only, just the packages named (a build that needs few of them, such as the Windows one).
# Usage: scripts/install-deps.sh [extra package...] | scripts/install-deps.sh --only package...
set -euo pipefail

if [[ ${1:-} == --only ]]; then
    shift
    packages=("$@")
else
    # Each one is used: the compilers and build tools; GoogleTest for the tests; Qt 6 (its
    # development packages bring the libraries and OpenGL headers they need) and a font for the
    # window; CLI11, libudev and libcrypto for the programs; srec_cat for the readers'
    # cross-check, s51 for the simulated board; the packaging tools and their checkers (file for
    # CPack's library dependencies, man for the manual pages' check, debhelper for
    # dpkg-buildpackage); an X server, its libraries and a window manager for the window's tests.
    packages=(
        g++ cmake ninja-build pkg-config ccache
        libgtest-dev
        qt6-base-dev qt6-svg-dev fonts-dejavu-core
        libcli11-dev libudev-dev libssl-dev
        srecord sdcc-ucsim
        dpkg-dev debhelper file desktop-file-utils appstream librsvg2-bin lintian man-db
        xvfb libx11-dev libxtst-dev openbox
        "$@"
    )
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    SUDO=""
    if [[ $(id -u) -ne 0 ]]; then
        SUDO="sudo"
    fi
    export DEBIAN_FRONTEND=noninteractive
    # A fresh machine's unattended upgrades may hold dpkg's lock for a while: wait for it (up to
    # ten minutes) instead of failing at once.
    apt=(apt-get -o DPkg::Lock::Timeout=600)
    $SUDO "${apt[@]}" update -qq
    $SUDO "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
fi
