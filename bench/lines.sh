#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# lumirack-scan's lines and deep samples, in the same run as the references they
# must keep up with:
#   --line (a polyline across a 1280 x 720 H.264, one sample thick, and five thick
#   by the mean) beside the plain --native slit of one column on the same file;
#   target at most 1.2 times as long;
#   --depth 16 beside the same scan at 8 bits, on a 10-bit H.264 and on a 16-bit
#   grey FFV1; target at most 1.3 times as long.
# LUMIRACK_BENCH_ROUNDS sets the rounds (default 5).
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build lumirack-scan
scan=$build/lumirack-scan

h264=$(bench_video lines-720p.mp4 1280x720 -c:v libx264 -preset veryfast -pix_fmt yuv420p)
ten=$(bench_video lines-720p-10bit.mkv 1280x720 -c:v libx264 -preset veryfast -pix_fmt yuv420p10le)
grey=$(bench_video lines-grey16.mkv 640x480 -vf format=gray16le -c:v ffv1 -pix_fmt gray16le)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fresh_dir=$out

line=100,50,1180,670,640,700
compare "--line (polyline) beside --slit-x" "1.2" -- \
    "$scan" -q --native --line "$line" "$h264" "$out/l.bmp" -- \
    "$scan" -q --native -w 1 --slit-x 640 "$h264" "$out/s.bmp"
compare "--line -w 5 (mean) beside --slit-x" "1.2" -- \
    "$scan" -q --native --line "$line" -w 5 "$h264" "$out/l.bmp" -- \
    "$scan" -q --native -w 1 --slit-x 640 "$h264" "$out/s.bmp"
compare "--depth 16 beside 8 bits (10-bit H.264)" "1.3" -- \
    "$scan" -q --native --depth 16 -w 4 "$ten" "$out/d.tif" -- \
    "$scan" -q --native -w 4 "$ten" "$out/e.tif"
compare "--depth 16 --line beside 8 bits (10-bit)" "1.3" -- \
    "$scan" -q --native --depth 16 --line "$line" "$ten" "$out/d.png" -- \
    "$scan" -q --native --line "$line" "$ten" "$out/e.png"
compare "--depth 16 beside 8 bits (16-bit grey FFV1)" "1.3" -- \
    "$scan" -q --native --depth 16 -w 4 "$grey" "$out/d.tif" -- \
    "$scan" -q --native -w 4 "$grey" "$out/e.tif"
