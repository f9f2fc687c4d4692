#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file starts with the licence's SPDX line (after the #! line of a
# script). With no argument this adds the line to every tracked source file that
# lacks it; with --check it only names those files, and fails when there are any.
#
#   scripts/spdx.sh           add the line where it is missing
#   scripts/spdx.sh --check   fail when a file lacks it
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
check=false
case "${1:-}" in
--check) check=true ;;
"") ;;
*)
    echo "usage: $0 [--check]" >&2
    exit 2
    ;;
esac

licence='SPDX-License-Identifier: GPL-3.0-or-later'

# The comment that starts a line in the file's language; nothing for files that
# are not source (data, documents, pictures).
comment_for() {
    case "$1" in
    *.cpp | *.cc | *.c | *.h | *.hpp) echo '//' ;;
    *.sh | *.py | *.cmake | CMakeLists.txt | */CMakeLists.txt) echo '#' ;;
    *)
        # Scripts without an extension, known by their #! line.
        if head -c 2 -- "$1" | grep -q '^#!'; then
            echo '#'
        fi
        ;;
    esac
}

# The line stands first, or second after a #! line.
has_line() {
    local top
    if head -n 1 -- "$1" | grep -q '^#!'; then
        top=$(sed -n 2p -- "$1")
    else
        top=$(head -n 1 -- "$1")
    fi
    [[ "$top" == *"$licence"* ]]
}

lacking=0
while IFS= read -r -d '' file; do
    [ -f "$file" ] && [ ! -L "$file" ] || continue
    comment=$(comment_for "$file")
    [ -n "$comment" ] || continue
    has_line "$file" && continue
    if $check; then
        echo "no SPDX line at the top: $file" >&2
        lacking=$((lacking + 1))
    elif [ ! -s "$file" ]; then
        printf '%s %s\n' "$comment" "$licence" >"$file"
    elif head -n 1 -- "$file" | grep -q '^#!'; then
        sed -i "1a $comment $licence" -- "$file"
    else
        sed -i "1i $comment $licence" -- "$file"
    fi
done < <(git ls-files -z)

if [ "$lacking" -gt 0 ]; then
    echo "$lacking source file(s) lack the SPDX line; scripts/spdx.sh adds it." >&2
    exit 1
fi
