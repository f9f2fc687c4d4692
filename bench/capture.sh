#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A real capture: the window on the offscreen platform, the video opened through the
# player, "Go!" with width 10; beside a plain decode of the same file in the same
# run (target: at most 1.15 times as long). Peak memory should be the result image
# plus the decoder's working set.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build lumirack_bench
h264=$(bench_video h264-1080p.avi 1920x1080 -c:v libx264 -preset veryfast -pix_fmt yuv420p)
msmpeg4=$(bench_video msmpeg4-576p.avi 768x576 -c:v msmpeg4 -q:v 3)
export QT_QPA_PLATFORM=offscreen
for f in "$h264" "$msmpeg4"; do
    compare "capture of $(basename "$f")" "<= 1.15" -- \
        "$build/bench/lumirack_bench" capture "$f" -- ffmpeg -nostdin -loglevel error -threads 0 -i "$f" -f null -
done
echo "(a result of 6000 x 237 pixels is $((6000 * 237 * 4 / 1024 / 1024)) MiB)"
