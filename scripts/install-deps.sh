#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, when any is missing.
# Usage: scripts/install-deps.sh [extra package...]
set -euo pipefail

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
