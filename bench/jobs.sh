#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# lumirack-scan --native -w 10 with readers side by side (--jobs, by default one a
# core for codecs decoded a frame at a time), beside a plain decode by FFmpeg in the
# same run:
#   on 2 cores (taskset -c 0,1): a 720p MJPEG AVI of 3000 frames, target at most
#   0.6 times the decode; a 640 x 480 MS-MPEG4 AVI of 6000 frames, at most 0.75
#   times; a 1080p H.264, no slower than before (at most 1.0 times);
#   then the same on every core of the machine, for the record.
# LUMIRACK_BENCH_ROUNDS sets the rounds (default 3).
set -euo pipefail
: "${LUMIRACK_BENCH_ROUNDS:=3}"
source "$(dirname "$0")/common.sh"
bench_build lumirack-scan
scan=$build/lumirack-scan

# bench_video makes 600 frames; these files want more, so they are made here.
long_video() {
    local name=$1 size=$2 frames=$3
    shift 3
    mkdir -p "$videos"
    if [ ! -f "$videos/$name" ]; then
        echo "making $name ..." >&2
        ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=25" \
            -frames:v "$frames" "$@" "$videos/$name.part.${name##*.}"
        mv "$videos/$name.part.${name##*.}" "$videos/$name"
    fi
    echo "$videos/$name"
}
mjpeg=$(long_video mjpeg-720p-3000.avi 1280x720 3000 -c:v mjpeg -q:v 3)
msmpeg4=$(long_video msmpeg4-480p-6000.avi 640x480 6000 -c:v msmpeg4v3 -q:v 4)
h264=$(bench_video h264-1080p.avi 1920x1080 -c:v libx264 -preset veryfast -pix_fmt yuv420p)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fresh_dir=$out

for cores in "0,1" "all"; do
    if [ "$cores" = all ]; then
        pin=()
        echo "on all $(nproc) cores:"
    else
        pin=(taskset -c "$cores")
        echo "on 2 cores (taskset -c $cores):"
    fi
    for case in "MJPEG 720p, 3000 frames|$mjpeg|0.6" "MS-MPEG4 480p, 6000 frames|$msmpeg4|0.75" \
        "H.264 1080p, 600 frames|$h264|1.0"; do
        IFS='|' read -r label file target <<<"$case"
        [ "$cores" = all ] && target="-"
        compare "$label" "$target" -- \
            "${pin[@]}" "$scan" -q --native -w 10 "$file" "$out/s.bmp" -- \
            "${pin[@]}" ffmpeg -nostdin -v error -threads 0 -i "$file" -f null -
    done
done
