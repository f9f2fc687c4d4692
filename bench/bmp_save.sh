#!/bin/sh
# Builds and runs the BMP save benchmark in a temporary folder.
#   bench/bmp_save.sh [BUILD_DIR] [ROUNDS]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
rounds=${2:-5}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target lumirack_bmp_bench -j2
folder=$(mktemp -d "${TMPDIR:-/tmp}/lumirack-bmp-bench.XXXXXX")
trap 'rm -rf "$folder"' EXIT INT TERM
"$build/bench/lumirack_bmp_bench" "$folder" "$rounds"
