#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Marquell and starts the desktop program on three virtual devices, so it can be tried
# without hardware: COM1 is a virtual Ostrabox with the sample dongle plugged in, COM2 a dongle
# wired directly to an RS232 port, COM3 a ZRC3 control. Without a display it reads the virtual
# Ostrabox's dongle with the console front end instead.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset default
cmake --build --preset default --target marquell marquell-cli

export MARQUELL_PORTS="sim:ostrabox sim:direct sim:zrc3"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the console front end."
    target="$(mktemp -d)/demo.dng"
    echo "marquell-cli read --port sim:ostrabox --yes $target"
    build/cli/marquell-cli read --port sim:ostrabox --yes "$target"
    echo "Read $(stat -c %s "$target") bytes into $target"
    exit 0
fi

echo "Starting marquell with MARQUELL_PORTS=\"$MARQUELL_PORTS\""
exec build/app/marquell "$@"
