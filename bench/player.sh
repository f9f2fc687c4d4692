#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Stepping one frame at a time through a video, beside a plain decode of the same
# file in the same run (target: stepping takes at most 1/0.9 of the decode's time,
# i.e. reaches 0.9 of its frame rate), and the time of one step back on a file whose
# keyframes are 250 frames apart.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build lumirack_bench
mpeg4=$(bench_video mpeg4-720p.avi 1280x720 -c:v mpeg4 -q:v 3 -bf 2)
h264=$(bench_video h264-1080p.avi 1920x1080 -c:v libx264 -preset veryfast -pix_fmt yuv420p)
long=$(bench_video h264-gop250.avi 1280x720 -c:v libx264 -preset veryfast -pix_fmt yuv420p \
    -g 250 -keyint_min 250 -sc_threshold 0)
for f in "$mpeg4" "$h264"; do
    compare "step through $(basename "$f")" "<= 1.11" -- \
        "$build/bench/lumirack_bench" step "$f" -- ffmpeg -nostdin -loglevel error -threads 0 -i "$f" -f null -
done
"$build/bench/lumirack_bench" back "$long"
