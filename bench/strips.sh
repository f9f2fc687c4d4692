#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# lumirack-scan --strips on a 30-minute 640 x 360 H.264 with a keyframe every 10 s,
# in the same run as the references it must beat:
#   --strips 300 --keyframes beside a plain decode of the film; target at most 0.05
#   times as long;
#   --strips 300 (the slices' exact middle frames) beside the plain decode; at most
#   0.6 times;
#   --barcode of every frame beside the plain decode, at most 1.15 times, and beside
#   FFmpeg's own barcode recipe (each picture scaled to one column by area, the
#   columns tiled into one picture of as many columns as frames), at most 0.8 times;
#   --barcode --strips 300 beside the same recipe on the 300 middle frames picked by
#   FFmpeg's select filter.
# Peak memory should not grow with the film's length with TIFF output: the exact
# strips and the whole barcode are written to TIFF from the film and from its first
# six minutes, and both peaks printed.
# LUMIRACK_BENCH_ROUNDS sets the rounds (default 3).
set -euo pipefail
: "${LUMIRACK_BENCH_ROUNDS:=3}"
source "$(dirname "$0")/common.sh"
bench_build lumirack-scan
scan=$build/lumirack-scan

frames=45000
film=$videos/strips-30min.mp4
mkdir -p "$videos"
if [ ! -f "$film" ]; then
    echo "making strips-30min.mp4 (a minute or more) ..." >&2
    ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=25 \
        -frames:v "$frames" -c:v libx264 -preset veryfast -g 250 -pix_fmt yuv420p \
        "$videos/strips-30min.part.mp4"
    mv "$videos/strips-30min.part.mp4" "$film"
fi
short=$videos/strips-6min.mp4
if [ ! -f "$short" ]; then
    # The first 36 keyframe groups, copied: the same pictures, a fifth of the length.
    ffmpeg -nostdin -loglevel error -y -i "$film" -frames:v 9000 -c copy \
        "$videos/strips-6min.part.mp4"
    mv "$videos/strips-6min.part.mp4" "$short"
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fresh_dir=$out

decode=(ffmpeg -nostdin -v error -threads 0 -i "$film" -f null -)

compare "--strips 300 --keyframes" "0.05" -- \
    "$scan" -q --native -w 1 --strips 300 --keyframes "$film" "$out/k.bmp" -- "${decode[@]}"
compare "--strips 300 (exact)" "0.6" -- \
    "$scan" -q --native -w 1 --strips 300 "$film" "$out/s.bmp" -- "${decode[@]}"
compare "--barcode (every frame)" "1.15" -- \
    "$scan" -q --native --barcode "$film" "$out/b.bmp" -- "${decode[@]}"
compare "--barcode beside FFmpeg's tile=${frames}x1" "0.8" -- \
    "$scan" -q --native --barcode "$film" "$out/b.bmp" -- \
    ffmpeg -nostdin -v error -threads 0 -i "$film" \
    -vf "scale=1:ih:flags=area,tile=${frames}x1" -frames:v 1 -c:v bmp -y "$out/f.bmp"
# The middle of slice i of 150 frames is frame 150 i + 74.
compare "--barcode --strips 300 beside select" "-" -- \
    "$scan" -q --native --barcode --strips 300 "$film" "$out/b.bmp" -- \
    ffmpeg -nostdin -v error -threads 0 -i "$film" \
    -vf "select='eq(mod(n\,150)\,74)',scale=1:ih:flags=area,tile=300x1" -frames:v 1 \
    -c:v bmp -y "$out/f.bmp"

for what in "--strips 300" "--barcode"; do
    for f in "$short" "$film"; do
        fresh
        # shellcheck disable=SC2086
        read -r s k < <(seconds_and_kib "$scan" -q --native $what "$f" "$out/m.tif")
        printf '%-44s %7.3f s  peak %.0f MiB  (%s)\n' "TIFF $what" "$s" "$(bc -l <<<"$k / 1024")" \
            "$(basename "$f")"
    done
done
