#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A PostgreSQL server of the tests' own, on a Unix socket in a new folder under /tmp (no TCP), with
# a database "records" that the user "marquell" reaches without a password:
#   pg-cluster.sh start STATE    makes and starts the cluster; STATE then holds "OK", the folder
#                                (the socket's directory) and the server's bin folder, or "SKIP"
#                                and why when PostgreSQL is not installed
#   pg-cluster.sh halt STATE     stops the server (fast: connections are cut), keeping the data
#   pg-cluster.sh resume STATE   starts it again
#   pg-cluster.sh stop STATE     stops it and removes the folder
# Run as root, the server runs as nobody (PostgreSQL refuses root); the folder under /tmp is one
# that user can reach wherever the clone is.
set -euo pipefail

action=${1:?action}
state=$(realpath -m -- "${2:?state file}")
# The server's user may not enter the folder the tests run in (a clone in a private folder).
cd /
run_as=()
if [[ $(id -u) -eq 0 ]]; then
    run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi

if [[ $action == start ]]; then
    bin=$(find /usr/lib/postgresql -maxdepth 2 -name bin -type d 2>/dev/null | sort -V | tail -n 1)
    if [[ -z $bin || ! -x $bin/initdb || ! -x $bin/pg_ctl ]]; then
        echo "SKIP postgresql is not installed (no /usr/lib/postgresql/*/bin/initdb; scripts/setup.sh installs it)" >"$state"
        exit 0
    fi
    dir=$(mktemp -d /tmp/marquell-pg.XXXXXX)
    if ((${#run_as[@]})); then
        chown nobody:nogroup "$dir"
    fi
    chmod 700 "$dir"
    if ! "${run_as[@]}" "$bin/initdb" -D "$dir/data" -U marquell -A trust --no-sync -E UTF8 \
        --locale=C >"$dir/initdb.log" 2>&1; then
        cat "$dir/initdb.log" >&2
        rm -rf "$dir"
        exit 1
    fi
    printf 'OK\n%s\n%s\n' "$dir" "$bin" >"$state"
    "${run_as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -s \
        -o "-k $dir -h '' -F" start
    "${run_as[@]}" "$bin/createdb" -h "$dir" -U marquell records
    exit 0
fi

[[ -f $state ]] || exit 0
{
    read -r status
    read -r dir || true
    read -r bin || true
} <"$state"
[[ $status == OK ]] || exit 0
case $action in
    halt) "${run_as[@]}" "$bin/pg_ctl" -D "$dir/data" -w -s -m fast stop ;;
    resume) "${run_as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -s \
        -o "-k $dir -h '' -F" start ;;
    stop)
        "${run_as[@]}" "$bin/pg_ctl" -D "$dir/data" -w -s -m immediate stop || true
        rm -rf "$dir" "$state"
        ;;
    *) echo "usage: $0 start|halt|resume|stop STATE" >&2; exit 2 ;;
esac
