#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the fuzz targets: tests/fuzz/run.sh SECONDS [TARGET...]
#
# Builds the "fuzz" preset where needed (clang 14 with libFuzzer: scripts/setup.sh --fuzz), then
# runs each target (all of them without a TARGET) for SECONDS on a copy of its corpus
# (tests/fuzz/corpus/<target>/) in a temporary folder, one after the other, and prints one line
# per target: executions, executions per second and findings. A finding (crash, leak, time-out or
# out-of-memory input) is kept under build-fuzz/findings/<target>/ with the fuzzer's log, and makes
# the script exit with status 1.
set -euo pipefail

usage() {
    echo "usage: $0 SECONDS [TARGET...]" >&2
    echo "targets: ${all_targets[*]}" >&2
    exit 2
}

here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build_dir="$source_dir/build-fuzz"
all_targets=(header_decoder intel_hex settings_file dongle_file connector_driver direct_driver
             zrc3_driver)

[[ $# -ge 1 && $1 =~ ^[0-9]+$ && $1 -gt 0 ]] || usage
seconds=$1
shift
targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=("${all_targets[@]}")
fi
for target in "${targets[@]}"; do
    [[ " ${all_targets[*]} " == *" $target "* ]] || { echo "unknown target: $target" >&2; usage; }
done

cd "$source_dir"
build_targets=()
for target in "${targets[@]}"; do
    build_targets+=("fuzz_$target")
done
# Two runs started side by side must not build in the same folder at the same time.
mkdir -p "$build_dir"
build_log="$build_dir/fuzz-build.log"
if ! (
    flock 9
    if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
        cmake --preset fuzz
    fi
    cmake --build "$build_dir" --target "${build_targets[@]}" -j2
) 9>"$build_dir/.fuzz-build.lock" >"$build_log" 2>&1; then
    cat "$build_log" >&2
    echo "building the fuzz targets failed" >&2
    exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/marquell-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# An undefined behaviour report ends the run like a crash; leaks are findings too.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"

unprivileged=()
if command -v setpriv >/dev/null && setpriv --bounding-set -sys_nice true 2>/dev/null; then
    unprivileged=(setpriv --bounding-set -sys_nice)
fi

status=0
for target in "${targets[@]}"; do
    corpus="$work/$target/corpus"
    artifacts="$work/$target/artifacts"
    log="$work/$target/fuzz.log"
    mkdir -p "$corpus" "$artifacts"
    cp "$here/corpus/$target/"* "$corpus/"

    # Every input runs in virtual time and ends when it is used up; one that takes seconds hangs.
    # Without the right to raise its priority the direct driver clocks its bytes at normal
    # priority: no system calls per byte, and no fuzzer switching itself to real time.
    "${unprivileged[@]}" "$build_dir/tests/fuzz/fuzz_$target" "$corpus" \
        -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" >"$log" 2>&1 || true

    executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    per_second="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
    findings="$(find "$artifacts" -type f | wc -l)"
    line="$(printf '%-17s %12s executions %8s/s %3d findings' "$target" "${executions:-?}" \
        "${per_second:-?}" "$findings")"
    if ((findings > 0)) || ! grep -q '^Done [0-9]* runs' "$log"; then
        kept="$build_dir/findings/$target"
        mkdir -p "$kept"
        cp "$artifacts/"* "$log" "$kept/" 2>/dev/null || true
        line+="  (kept in ${kept#"$source_dir/"})"
        status=1
    fi
    echo "$line"
done
exit "$status"
