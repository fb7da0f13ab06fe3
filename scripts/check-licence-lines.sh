#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source, build and script file of the tree names its licence in one of its first three
# lines. Lists the files that do not and fails when there are any.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

missing=()
while IFS= read -r -d '' file; do
    head -n 3 "$file" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later' || missing+=("$file")
done < <(find . \( -path './build*' -o -path './.git' -o -path './tests/fuzz/corpus' \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.h.in' -o -name 'CMakeLists.txt' \
    -o -name '*.cmake' -o -name '*.sh' -o -name '*.scd' -o -name '*.desktop' -o -name '*.rules' \
    -o -name 'catalogue.tsv' -o -path './.ci/run' -o -path './dist/bash-completion/*' \) -print0)

if ((${#missing[@]})); then
    printf 'No SPDX-License-Identifier line: %s\n' "${missing[@]}" >&2
    exit 1
fi
