#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every marquell-cli command (text and --json, in English, Deutsch and Chinese where the
# language shows) on the sample dongle file and on sim: devices, good and failing cases, and keeps
# what each printed: OUTDIR/<case>.out (stdout), .err (stderr), .status (exit status) and .files
# (the SHA-256 of every file the case left behind, and the --log file with its times masked).
# Times, durations, progress lines and the temporary folder are masked, so that two runs of the
# same program give the same folder, and two programs differ only where their output does:
#
#   scripts/compare-console.sh build/cli/marquell-cli /tmp/before
#   … change, build …
#   scripts/compare-console.sh build/cli/marquell-cli /tmp/after
#   diff -r /tmp/before /tmp/after
#
# Only cases whose name matches the optional third argument (a grep -E pattern) are run.
set -uo pipefail

if [[ $# -lt 2 ]]; then
    echo "usage: $0 MARQUELL-CLI OUTDIR [CASE-PATTERN]" >&2
    exit 2
fi
binary=$(realpath "$1")
# The build the binary comes from (a folder its report names), masked like the temporary folder.
build_dir=$(dirname "$(dirname "$binary")")
outdir=$2
pattern=${3:-.}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$outdir"
outdir=$(realpath "$outdir")

work=$(mktemp -d /tmp/marquell-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/in"
# One path for every binary compared, so that a usage line naming the program's path names the
# same path in both runs.
ln -s "$binary" "$work/bin/marquell-cli"
cli="$work/bin/marquell-cli"

# The inputs.
in="$work/in"
cp "$source_dir/resources/sample.dng" "$in/sample.dng"
cp "$in/sample.dng" "$in/prog.dng"
head -c 4096 /dev/zero | tr '\0' '\377' > "$in/erased.dng"
: > "$in/empty.dng"
truncate -s 5M "$in/huge.dng"
mkdir "$in/folder"
# The sample with four bytes changed at 0x1194: a dongle that differs from the file.
cp "$in/sample.dng" "$in/differ.dng"
printf '\x00\x01\x02\x03' | dd of="$in/differ.dng" bs=1 seek=$((0x1194)) conv=notrunc status=none
# A file with a second sample appended: two data differences and a longer file.
cat "$in/sample.dng" "$in/sample.dng" | head -c $((0x30000 + 8192)) > "$in/longer.dng"
printf '\x5A' | dd of="$in/longer.dng" bs=1 seek=$((0x20000)) conv=notrunc status=none
printf 'not a dongle\n' > "$in/text.dng"

mask() {
    sed -E \
        -e "s#${work}#\$TMP#g" \
        -e "s#${build_dir}/#<build>/#g" \
        -e 's#[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)?([+-][0-9]{2}:[0-9]{2}|Z)#<time>#g' \
        -e 's#"durationMs": [0-9]+#"durationMs": <ms>#g' \
        -e 's#(run=|"runId": ")[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}#\1<run>#g' \
        -e 's#no byte within [0-9]+ ms#no byte within <ms> ms#g' \
        -e 's#(Required Time|Benötigte Zeit|所需时间|耗时)( *= *)[0-9]+#\1\2<n>#g' \
        -e 's#seconds=[0-9]+\.[0-9]+#seconds=<s>#g' \
        -e 's#  [0-9]+\.[0-9] s$#  <s>#' \
        -e 's#-[0-9]{8}-[0-9]{6}(-[0-9]+)?\.dng#-<date>\1.dng#g' \
        -e 's#^    [0-9]+\.[0-9]{6} #    <t> #' \
        -e '/^(\[[^]]*\] )? *[0-9]{1,3}%  /d'
}

# run NAME [VAR=VALUE …] -- ARGUMENTS…: one case in a fresh folder, stdin from /dev/null.
run() {
    local name=$1
    shift
    local -a environment=()
    while [[ $1 != -- ]]; do
        environment+=("$1")
        shift
    done
    shift
    if ! grep -qE "$pattern" <<< "$name"; then
        return
    fi
    local case_dir="$work/case/$name"
    mkdir -p "$case_dir"
    (
        cd "$case_dir" &&
            env -i PATH=/usr/bin:/bin HOME="$work" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen \
                MARQUELL_PORTS="sim:ostrabox sim:direct sim:zrc3" "${environment[@]}" \
                "$cli" "$@" < /dev/null > "$outdir/$name.out.raw" 2> "$outdir/$name.err.raw"
        echo $? > "$outdir/$name.status"
    )
    mask < "$outdir/$name.out.raw" > "$outdir/$name.out"
    mask < "$outdir/$name.err.raw" > "$outdir/$name.err"
    rm -f "$outdir/$name.out.raw" "$outdir/$name.err.raw"
    (
        cd "$case_dir" || exit
        find . -type f | LC_ALL=C sort | while read -r file; do
            if [[ $file == *.log ]]; then
                echo "== $file"
                mask < "$file"
            else
                printf '%s  %s\n' "$(sha256sum < "$file" | cut -c1-64)" "$file" | mask
            fi
        done
    ) > "$outdir/$name.files"
    [[ -s $outdir/$name.files ]] || rm -f "$outdir/$name.files"
}

# The languages compared: those that both programs compared speak. qaa is the unknown one: ISO
# 639-2 keeps qaa to qtz for local use, so no language will ever have it.
languages=(en de zh)

# The program and its commands.
run top-none -- 
run top-help -- --help
run top-version -- --version
run top-unknown -- frobnicate
for command in info dongle-info control-info read write verify control-write ports diff records report; do
    run "$command-help" -- "$command" --help
    run "$command-help-all" -- "$command" --help-all
    run "$command-help-de" -- "$command" --help --lang de
    run "$command-help-zh" -- "$command" --lang=zh --help
    run "$command-bad-option" -- "$command" --frobnicate
    run "$command-bad-option-de" -- "$command" --lang de --frobnicate
    run "$command-bad-option-json" -- "$command" --json --frobnicate
    run "$command-bad-lang" -- "$command" --lang qaa
    run "$command-bad-lang-json" -- "$command" --lang qaa --json
    run "$command-extra-files" -- "$command" a.dng b.dng c.dng
    run "$command-extra-files-de-json" -- "$command" --lang de --json a.dng b.dng c.dng
done
for command in info read write verify control-write; do
    run "$command-no-file" -- "$command"
    run "$command-no-file-zh" -- "$command" --lang zh
    run "$command-no-file-json-de" -- "$command" --json --lang de
done

# info: a dongle file's header.
for language in "${languages[@]}"; do
    run "info-sample-$language" -- info --lang "$language" "$in/sample.dng"
    run "info-sample-addresses-$language" -- info --lang "$language" --addresses --all-versions \
        "$in/sample.dng"
    run "info-missing-$language" -- info --lang "$language" "$in/missing.dng"
done
run info-sample-json -- info --json "$in/sample.dng"
run info-sample-json-de -- info --json --lang de "$in/sample.dng"
run info-erased -- info "$in/erased.dng"
run info-erased-json -- info --json "$in/erased.dng"
run info-empty -- info "$in/empty.dng"
run info-text -- info "$in/text.dng"
run info-folder -- info "$in/folder"
run info-folder-json -- info --json "$in/folder"
run info-missing-json -- info --json "$in/missing.dng"
run info-pipe -- info /dev/stdin
run info-after-dashes -- info -- "$in/sample.dng"

# ports.
for language in "${languages[@]}"; do
    run "ports-$language" -- ports --lang "$language"
done
run ports-json -- ports --json
run ports-missing-device MARQUELL_PORTS="sim:ostrabox /dev/ttyMARQUELLNONE /dev/null" -- ports
run ports-missing-device-json MARQUELL_PORTS="sim:ostrabox /dev/ttyMARQUELLNONE /dev/null" -- \
    ports --json
run ports-none MARQUELL_PORTS=" " -- ports
run ports-argument -- ports COM1

# report: the support file on stdout, into a file (named .log so that it is kept, its trace's
# times masked), with the end of a log, and onto a file that exists already.
run report-stdout -- report
run report-file-de -- report --lang de report.log
run report-with-log -- report --log "$in/text.dng"
run report-existing -- report "$in/text.dng"
run report-missing-log -- report --log "$in/missing.log"

# dongle-info.
for language in "${languages[@]}"; do
    run "dongle-info-ostrabox-$language" -- dongle-info --port sim:ostrabox --yes --lang "$language"
    run "dongle-info-nodongle-$language" -- dongle-info --port 'sim:ostrabox?fault=nodongle' --yes \
        --lang "$language"
done
run dongle-info-direct -- dongle-info --port sim:direct --yes --addresses --all-versions
run dongle-info-search -- dongle-info --yes
run dongle-info-checksum -- dongle-info --port sim:ostrabox --yes --checksum
run dongle-info-checksum-json -- dongle-info --port sim:ostrabox --yes --checksum --json
run dongle-info-header-only -- dongle-info --port sim:ostrabox --yes --header-only
run dongle-info-header-only-json -- dongle-info --port sim:ostrabox --yes --header-only --json
run dongle-info-both-zh -- dongle-info --port sim:ostrabox --yes --header-only --checksum --lang zh
run dongle-info-json -- dongle-info --port sim:direct --yes --json
run dongle-info-erased -- dongle-info --port "sim:ostrabox?image=$in/erased.dng" --yes
run dongle-info-no-terminal -- dongle-info --port sim:ostrabox
run dongle-info-bad-setting -- dongle-info --port 'sim:ostrabox?bogus=1' --yes
run dongle-info-bad-setting-json -- dongle-info --port 'sim:ostrabox?bogus=1' --yes --json
run dongle-info-bad-fault -- dongle-info --port 'sim:direct?fault=bogus' --yes
run dongle-info-unknown-sim -- dongle-info --port sim:frob --yes
run dongle-info-missing-port -- dongle-info --port /dev/ttyMARQUELLNONE --yes
run dongle-info-missing-port-json -- dongle-info --port /dev/ttyMARQUELLNONE --yes --json
run dongle-info-missing-port-de -- dongle-info --port /dev/ttyMARQUELLNONE --yes --lang de
run dongle-info-not-serial-json -- dongle-info --port /dev/null --yes --json
run dongle-info-com-number -- dongle-info --port COM2 --yes
run dongle-info-com-missing -- dongle-info --port COM9 --yes
run dongle-info-com-missing-json-de -- dongle-info --port COM9 --yes --json --lang de
run dongle-info-empty-port -- dongle-info --port= --yes
run dongle-info-log -- dongle-info --port sim:ostrabox --yes --log run.log
run dongle-info-log-folder -- dongle-info --port sim:ostrabox --yes --log "$in/folder"
run dongle-info-log-folder-de-json -- dongle-info --port sim:ostrabox --yes --log "$in/folder" \
    --lang de --json
run dongle-info-silent -- dongle-info --port 'sim:ostrabox?fault=silent' --yes

# control-info.
for language in "${languages[@]}"; do
    run "control-info-$language" -- control-info --port sim:zrc3 --yes --lang "$language"
done
run control-info-json -- control-info --port sim:zrc3 --yes --json
run control-info-addresses -- control-info --port sim:zrc3 --yes --addresses
run control-info-no-preloader-ack -- control-info --port 'sim:zrc3?fault=no-preloader-ack' --yes
run control-info-no-preloader-ack-json -- control-info --port 'sim:zrc3?fault=no-preloader-ack' \
    --yes --json
run control-info-none -- control-info --port sim:ostrabox --yes
run control-info-none-json -- control-info --port /dev/ttyMARQUELLNONE --yes --json
run control-info-bad-fault -- control-info --port 'sim:zrc3?fault=bogus' --yes

# read.
for language in "${languages[@]}"; do
    run "read-$language" -- read --port sim:ostrabox --yes --lang "$language" out.dng
done
run read-json -- read --port sim:ostrabox --yes --json out.dng
run read-direct -- read --port sim:direct --yes out.dng
run read-size -- read --port sim:ostrabox --yes --size 16 out.dng
run read-size-bad -- read --port sim:ostrabox --yes --size lots out.dng
run read-size-bad-de-json -- read --port sim:ostrabox --yes --size lots --lang de --json out.dng
run read-verify -- read --port 'sim:ostrabox?fault=noise:2' --yes --verify out.dng
run read-verify-unstable -- read --port 'sim:ostrabox?fault=noise:1:3' --yes --verify --json \
    out.dng
run read-erased -- read --port "sim:ostrabox?image=$in/erased.dng" --yes out.dng
run read-erased-json -- read --port "sim:ostrabox?image=$in/erased.dng" --yes --json out.dng
run read-no-folder -- read --port sim:ostrabox --yes nowhere/out.dng
run read-no-folder-json -- read --port sim:ostrabox --yes --json nowhere/out.dng
run read-into-folder -- read --port sim:ostrabox --yes "$in/folder"
run read-declined -- read --port sim:ostrabox out.dng
run read-nodongle -- read --port 'sim:ostrabox?fault=nodongle' --yes out.dng
run read-stdout -- read --port sim:ostrabox --yes /dev/stdout
run read-log -- read --port sim:ostrabox --yes --log run.log out.dng
run read-station-no-port -- read --station --yes folder
run read-station-no-port-zh -- read --station --yes --lang zh folder
run read-station-no-port-json -- read --station --yes --json folder
run read-station-not-folder -- read --station --port sim:ostrabox "$in/sample.dng"
run read-station-missing -- read --station --port sim:ostrabox --json "$in/missing"

# write.
for language in "${languages[@]}"; do
    run "write-$language" -- write --port sim:ostrabox --yes --lang "$language" "$in/prog.dng"
done
run write-json -- write --port sim:ostrabox --yes --json "$in/prog.dng"
run write-direct -- write --port sim:direct --yes --actions erase,program-and-verify "$in/prog.dng"
run write-actions -- write --port sim:ostrabox --yes --actions erase,blank-check,program,verify \
    "$in/prog.dng"
run write-actions-bad -- write --port sim:ostrabox --yes --actions erase,polish "$in/prog.dng"
run write-actions-bad-de -- write --port sim:ostrabox --yes --actions polish --lang de \
    "$in/prog.dng"
run write-actions-empty -- write --port sim:ostrabox --yes --actions "" "$in/prog.dng"
run write-actions-empty-zh-json -- write --port sim:ostrabox --yes --actions , --lang zh --json \
    "$in/prog.dng"
run write-actions-excludes -- write --port sim:ostrabox --yes \
    --actions program,program-and-verify "$in/prog.dng"
run write-actions-excludes-json -- write --port sim:ostrabox --yes --json \
    --actions verify,program-and-verify "$in/prog.dng"
run write-erase-all -- write --port sim:ostrabox --yes --erase-all --actions erase,blank-check \
    "$in/prog.dng"
run write-missing -- write --port sim:ostrabox --yes "$in/missing.dng"
run write-missing-json -- write --port sim:ostrabox --yes --json "$in/missing.dng"
run write-empty -- write --port sim:ostrabox --yes "$in/empty.dng"
run write-huge -- write --port sim:ostrabox --yes --json "$in/huge.dng"
run write-folder -- write --port sim:ostrabox --yes "$in/folder"
run write-declined -- write --port sim:ostrabox "$in/prog.dng"
run write-wrongread -- write --port 'sim:ostrabox?fault=wrongread:5' --yes "$in/prog.dng"
run write-wrongread-json -- write --port 'sim:ostrabox?fault=wrongread:5' --yes --json \
    "$in/prog.dng"
run write-nodongle-json -- write --port 'sim:ostrabox?fault=nodongle' --yes --json "$in/prog.dng"
run write-log -- write --port sim:ostrabox --yes --log run.log "$in/prog.dng"
run write-pipe -- write --port sim:ostrabox --yes /dev/stdin
run write-station-no-port -- write --station --yes "$in/prog.dng"
run write-station-no-port-de-json -- write --station --yes --lang de --json "$in/prog.dng"
run write-gang-exclusive -- write --port sim:ostrabox --ports sim:direct "$in/prog.dng"
run write-gang-exclusive-json -- write --ports sim:direct --all-ostraboxes --json "$in/prog.dng"
run write-gang-exclusive-zh -- write --ports sim:direct --all-ostraboxes --lang zh "$in/prog.dng"
run write-gang-one -- write --ports sim:ostrabox "$in/prog.dng"
run write-gang-one-json -- write --ports sim:direct --json --log run.log "$in/prog.dng"
run write-gang-none MARQUELL_PORTS="sim:direct" -- write --all-ostraboxes "$in/prog.dng"
run write-gang-missing-file -- write --ports sim:direct "$in/missing.dng"

# verify.
for language in "${languages[@]}"; do
    run "verify-same-$language" -- verify --port sim:ostrabox --yes --lang "$language" \
        "$in/sample.dng"
    run "verify-differ-$language" -- verify --port "sim:ostrabox?image=$in/differ.dng" --yes \
        --lang "$language" "$in/sample.dng"
done
run verify-same-json -- verify --port sim:direct --yes --json "$in/sample.dng"
run verify-differ-json -- verify --port "sim:ostrabox?image=$in/differ.dng" --yes --json \
    "$in/sample.dng"
run verify-longer -- verify --port sim:ostrabox --yes --json "$in/longer.dng"
run verify-erased -- verify --port "sim:ostrabox?image=$in/erased.dng" --yes "$in/sample.dng"
run verify-missing -- verify --port sim:ostrabox --yes "$in/missing.dng"
run verify-missing-json -- verify --port sim:ostrabox --yes --json "$in/missing.dng"
run verify-nodongle -- verify --port 'sim:ostrabox?fault=nodongle' --yes --json "$in/sample.dng"

# control-write.
for language in "${languages[@]}"; do
    run "control-write-$language" -- control-write --port sim:zrc3 --yes --lang "$language" \
        "$in/prog.dng"
done
run control-write-json -- control-write --port sim:zrc3 --yes --json "$in/prog.dng"
run control-write-wrong-control -- control-write --port 'sim:zrc3?fault=wrong-id' --yes \
    "$in/prog.dng"
run control-write-wrong-control-json -- control-write --port 'sim:zrc3?fault=wrong-id' --yes \
    --json "$in/prog.dng"
run control-write-erase-refused -- control-write --port 'sim:zrc3?fault=erase-refused' --yes \
    --json "$in/prog.dng"
run control-write-missing -- control-write --port sim:zrc3 --yes "$in/missing.dng"
run control-write-missing-json -- control-write --port sim:zrc3 --yes --json "$in/missing.dng"
run control-write-erased -- control-write --port sim:zrc3 --yes "$in/erased.dng"
run control-write-none -- control-write --port sim:direct --yes --json "$in/prog.dng"
run control-write-declined -- control-write --port sim:zrc3 "$in/prog.dng"

# diff: two dongle files.
for language in "${languages[@]}"; do
    run "diff-same-$language" -- diff --lang "$language" "$in/sample.dng" "$in/prog.dng"
    run "diff-differ-$language" -- diff --lang "$language" "$in/sample.dng" "$in/differ.dng"
done
run diff-same-json -- diff --json "$in/sample.dng" "$in/prog.dng"
run diff-differ-json -- diff --json "$in/sample.dng" "$in/differ.dng"
run diff-longer -- diff "$in/sample.dng" "$in/longer.dng"
run diff-longer-json -- diff --json "$in/longer.dng" "$in/sample.dng"
run diff-erased -- diff "$in/erased.dng" "$in/sample.dng"
run diff-erased-empty -- diff --json "$in/erased.dng" "$in/empty.dng"
run diff-missing -- diff "$in/sample.dng" "$in/missing.dng"
run diff-missing-json-de -- diff --json --lang de "$in/missing.dng" "$in/sample.dng"
run diff-folder -- diff "$in/folder" "$in/sample.dng"
run diff-one-file -- diff "$in/sample.dng"
run diff-one-file-json -- diff --json "$in/sample.dng"

# records: what --records wrote, counted.
run records-none -- records /dev/null
run records-missing -- records "$in/missing.jsonl"
run records-missing-json-de -- records --json --lang de "$in/missing.jsonl"
run records-since-bad -- records --since soon /dev/null
run records-csv-json -- records --csv --json /dev/null
