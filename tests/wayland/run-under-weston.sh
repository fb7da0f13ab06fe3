#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program as a client of a weston of its own: weston's X11 backend inside a private
# Xvfb of 1366x768, with the keyboard and pointer that X gives it, on a socket of its own.
#   run-under-weston.sh PROGRAM [ARGUMENTS...]
# Exit status 77 (skipped, with the reason on stdout) when Xvfb, weston or xdotool is missing,
# unless MARQUELL_REQUIRE_WAYLAND is set (CI), where a missing part fails the test.
set -euo pipefail

program=$1
shift

missing=()
for tool in Xvfb weston xdotool; do
    command -v "$tool" > /dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
    if [[ -n "${MARQUELL_REQUIRE_WAYLAND:-}" ]]; then
        echo "FAILED: the Wayland test needs ${missing[*]} (scripts/setup.sh installs them)"
        exit 1
    fi
    echo "SKIPPED: the Wayland test needs ${missing[*]} (scripts/setup.sh installs them)"
    exit 77
fi

work=$(mktemp -d)
xvfb=""
weston=""
cleanup() {
    [[ -n "$weston" ]] && kill "$weston" 2> /dev/null && wait "$weston" 2> /dev/null
    [[ -n "$xvfb" ]] && kill "$xvfb" 2> /dev/null && wait "$xvfb" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
if ! [[ -s "$work/display" ]]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket="marquell-test-$$"
weston --backend=x11-backend.so --use-pixman --width=1366 --height=768 --idle-time=0 \
    --socket="$socket" --log="$work/weston.log" &
weston=$!
for _ in $(seq 200); do
    [[ -S "$XDG_RUNTIME_DIR/$socket" ]] && break
    if ! kill -0 "$weston" 2> /dev/null; then
        break
    fi
    sleep 0.1
done
if ! [[ -S "$XDG_RUNTIME_DIR/$socket" ]]; then
    echo "weston did not start:" >&2
    cat "$work/weston.log" >&2
    exit 1
fi

status=0
WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland "$program" "$@" || status=$?
if ((status != 0 && status != 77)); then
    echo "--- weston's log:"
    cat "$work/weston.log"
fi
exit "$status"
