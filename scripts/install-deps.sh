#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, when any is missing.
# With --only, just the packages named (a build that needs few of them, such as the Windows one).
# Usage: scripts/install-deps.sh [extra package...] | scripts/install-deps.sh --only package...
set -euo pipefail

if [[ ${1:-} == --only ]]; then
    shift
    packages=("$@")
else
    packages=(
        g++ cmake ninja-build pkg-config make ccache
        googletest libgtest-dev
        qt6-base-dev qt6-svg-dev libqt6svg6 libgl-dev fonts-dejavu-core
        libcli11-dev libserialport-dev libudev-dev libssl-dev
        srecord sdcc-ucsim
        dpkg-dev file desktop-file-utils appstream librsvg2-bin lintian man-db
        xvfb xauth libx11-dev libxtst-dev openbox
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
    $SUDO apt-get update -qq
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
