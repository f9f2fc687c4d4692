#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzzes the join's piece readers for a fixed time.
#
#   run_join.sh FUZZER WORK-DIR SECONDS SCANNER [JOBS]
#
# The seeds are pieces the scanner (SCANNER, a lumirack-scan) makes here of a small
# video, in every format with their CSVs; what the fuzzer finds is kept in
# WORK-DIR/corpus across runs, crashes in WORK-DIR/crashes.
set -euo pipefail
fuzzer=$(realpath "$1") work=$(realpath -m "$2") seconds=$3 scanner=$(realpath "$4") jobs=${5:-1}
seeds="$work/seeds"
mkdir -p "$seeds" "$work/corpus" "$work/crashes"

video="$work/testsrc.mkv"
if [ ! -s "$video" ]; then
    ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 12 \
        -c:v ffv1 "$video.part.mkv"
    mv "$video.part.mkv" "$video"
fi
seed() { # NAME EXT SCANNER-OPTIONS...
    local name=$1 ext=$2
    shift 2
    if [ ! -s "$seeds/$name$ext" ]; then
        "$scanner" --quiet "$@" --from 2 --to 7 --timecodes "$seeds/$name.csv" "$video" \
            "$seeds/$name$ext"
    fi
}
seed columns .bmp --native -w 3
seed rows .bmp --native -w 2 --slit-y 10
seed columns .png --native -w 3
seed columns .tif --native -w 3
seed moving .png --native -w 2 --slit-x 0:40

export TMPDIR="$work"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
# A header that made the join take what it claims would pass this.
args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=1024 -malloc_limit_mb=512
    -max_len=65536 -artifact_prefix="$work/crashes/" -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then
    args+=(-jobs="$jobs" -workers="$jobs")
fi
cd "$work"
exec "$fuzzer" "${args[@]}" "$work/corpus" "$seeds"
