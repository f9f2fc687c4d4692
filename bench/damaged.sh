#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# lumirack-scan on damaged files beside a plain decode of the same file in the same
# run. Target: each at most 2 times the plain decode plus 1 s.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build lumirack-scan

# damage SOURCE NAME SEED COUNT: a copy of SOURCE with COUNT bytes flipped at
# positions drawn from SEED (the first 4 KiB, the headers, left alone).
damage() {
    local src=$1 name=$2 seed=$3 count=$4 size i at
    local dst="$videos/$name"
    if [ ! -f "$dst" ]; then
        cp "$src" "$dst.part"
        size=$(stat -c %s "$src")
        RANDOM=$seed
        for ((i = 0; i < count; i++)); do
            at=$(((RANDOM * 32768 + RANDOM) % (size - 4096) + 4096))
            printf "\\x$(printf %02x $((RANDOM % 255 + 1)))" |
                dd of="$dst.part" bs=1 seek="$at" conv=notrunc status=none
        done
        mv "$dst.part" "$dst"
    fi
    echo "$dst"
}

# cut SOURCE NAME PERCENT: the first PERCENT of SOURCE.
cut_end() {
    local dst="$videos/$2"
    if [ ! -f "$dst" ]; then
        head -c $(($(stat -c %s "$1") * $3 / 100)) "$1" >"$dst.part"
        mv "$dst.part" "$dst"
    fi
    echo "$dst"
}

# An XVID AVI as cameras and old rips have them: long groups of pictures, B-frames.
xvid=$(bench_video xvid-480p.avi 640x480 -c:v mpeg4 -vtag XVID -bf 2 -g 300 -q:v 4)
h264=$(bench_video h264-480p.mp4 640x480 -c:v libx264 -preset veryfast -g 250)
files=(
    "$(damage "$xvid" xvid-flips-1.avi 1 300)"
    "$(damage "$xvid" xvid-flips-2.avi 2 300)"
    "$(damage "$xvid" xvid-flips-3.avi 3 600)"
    "$(damage "$xvid" xvid-flips-4.avi 4 100)"
    "$(cut_end "$xvid" xvid-cut.avi 60)"
    "$(damage "$h264" h264-flips-1.mp4 5 300)"
    "$(damage "$h264" h264-flips-2.mp4 6 100)"
)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for f in "${files[@]}"; do
    scan=("$build/lumirack-scan" --quiet --width 2 "$f" "$out/scan.bmp")
    plain=(ffmpeg -nostdin -loglevel quiet -threads 0 -i "$f" -f null -)
    time_pair "${scan[@]}" -- "${plain[@]}"
    awk -v l="lumirack-scan of $(basename "$f")" -v a="$median_a" -v b="$median_b" -v m="$median_kib" 'BEGIN {
        limit = 2 * b + 1
        printf "%-40s %7.3f s  reference %7.3f s  ratio %.2f  limit 2x+1s %6.3f s %s  peak %.0f MiB\n",
               l, a, b, (b > 0 ? a / b : 0), limit, (a <= limit ? "ok" : "OVER"), m / 1024 }'
done
