#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzzes open, seek and step for a fixed time.
#
#   run.sh FUZZER WORK-DIR SECONDS [JOBS]
#
# The seeds are small videos made here the way the tests make theirs; what the
# fuzzer finds is kept in WORK-DIR/corpus across runs, crashes in WORK-DIR/crashes.
set -euo pipefail
fuzzer=$(realpath "$1") work=$(realpath -m "$2") seconds=$3 jobs=${4:-1}
seeds="$work/seeds"
mkdir -p "$seeds" "$work/corpus" "$work/crashes"

seed() { # NAME FFMPEG-OUTPUT-ARGS...
    local name=$1
    shift
    if [ ! -s "$seeds/$name" ]; then
        ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 12 \
            "$@" "$seeds/$name.part.${name##*.}"
        mv "$seeds/$name.part.${name##*.}" "$seeds/$name"
    fi
}
seed mpeg4-bframes.avi -c:v mpeg4 -bf 1 -g 4 -vtag XVID -q:v 5
seed mjpeg.avi -c:v mjpeg -q:v 5
seed msmpeg4.avi -c:v msmpeg4 -g 4
seed h264.mp4 -c:v libx264 -preset ultrafast -g 4 -bf 2
seed h264.mkv -c:v libx264 -preset ultrafast -g 4 -bf 2
seed ffv1.mkv -c:v ffv1
seed mjpeg.mov -c:v mjpeg

export TMPDIR="$work"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536
    -artifact_prefix="$work/crashes/" -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then
    args+=(-jobs="$jobs" -workers="$jobs")
fi
cd "$work"
exec "$fuzzer" "${args[@]}" "$work/corpus" "$seeds"
