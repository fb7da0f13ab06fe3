#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what Marquell needs to build, run and test on Debian 12. Safe to run again: it only asks
# apt for packages that are missing.
#   --fuzz      also the clang toolchain with libFuzzer for the fuzz preset (tests/fuzz/run.sh)
#   --package   also what building and checking the .deb needs (scripts/package.sh)
set -euo pipefail

fuzz=false
package=false
for argument in "$@"; do
    case "$argument" in
        --fuzz) fuzz=true ;;
        --package) package=true ;;
        *) echo "usage: $0 [--fuzz] [--package]" >&2; exit 2 ;;
    esac
done

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
    libqt6sql6-sqlite libqt6sql6-psql libpq-dev libsystemd-dev postgresql
    libgtest-dev libgmock-dev googletest
    fonts-noto-cjk fonts-dejavu-core fonts-dejavu-extra qt6-translations-l10n
    xvfb xauth
    weston qt6-wayland xdotool
    scdoc gzip man-db
    desktop-file-utils appstream shared-mime-info
)
if $fuzz; then
    packages+=(clang-14 libclang-rt-14-dev libfuzzer-14-dev)
fi
if $package; then
    packages+=(dpkg-dev lintian)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then
        sudo_cmd=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
