#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package in a fresh build-package/ and checks it with lintian:
#   build-package/marquell_<version>_amd64.deb
# The compiler and linker flags are Debian's own (dpkg-buildflags, hardening on), the programs are
# stripped, and the dependencies come from dpkg-shlibdeps. Ends with an error when lintian finds
# an error in the package.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --package

rm -rf build-package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
if [[ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]] && command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
cmake --preset package
cmake --build --preset package

packages=(build-package/marquell_*_amd64.deb)
deb=${packages[0]}
echo "lintian $deb"
lintian --fail-on error --display-info "$deb"
echo "$deb"
