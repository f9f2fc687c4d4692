#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# lumirack-scan beside a plain decode of the same file in the same run (target: at
# most 1.10 times as long).
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build lumirack-scan
h264=$(bench_video h264-1080p.avi 1920x1080 -c:v libx264 -preset veryfast -pix_fmt yuv420p)
msmpeg4=$(bench_video msmpeg4-576p.avi 768x576 -c:v msmpeg4 -q:v 3)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for f in "$h264" "$msmpeg4"; do
    compare "lumirack-scan of $(basename "$f")" "<= 1.10" -- \
        "$build/lumirack-scan" --quiet "$f" "$out/scan.bmp" -- ffmpeg -nostdin -loglevel error -threads 0 -i "$f" -f null -
done
