#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# lumirack-scan --video: 600 frames of 1080p H.264 into FFV1 at a depth of 60,
# beside FFmpeg's own coding of the same file into FFV1 (decoded the same way,
# coded by the same library) in the same run. Targets: at most 1.3 times the
# reference, and a peak memory of at most the D + 2 pictures the displacement
# keeps and composes plus 200 MiB.
set -euo pipefail
source "$(dirname "$0")/common.sh"
# Medians of three rounds: each takes some seconds of every core.
rounds=${LUMIRACK_BENCH_ROUNDS:-3}
bench_build lumirack-scan

depth=60
video=$(bench_video h264-1080p.mp4 1920x1080 -c:v libx264 -pix_fmt yuv420p)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fresh_dir=$out

compare "--video --depth $depth, 1080p into FFV1" 1.3 -- \
    "$build/lumirack-scan" --quiet --video --depth "$depth" "$video" "$out/bent.mkv" -- \
    ffmpeg -nostdin -loglevel quiet -y -i "$video" -c:v ffv1 "$out/plain.mkv"

# The memory target: (D + 2) pictures of 1920 x 1080 in 32 bits, and 200 MiB.
awk -v m="$median_kib" -v d="$depth" 'BEGIN {
    limit = ((d + 2) * 1920 * 1080 * 4) / 1048576 + 200
    printf "%-44s peak %.0f MiB  target %.0f MiB (%d pictures + 200 MiB) %s\n",
           "--video memory", m / 1024, limit, d + 2, (m / 1024 <= limit ? "ok" : "OVER") }'
