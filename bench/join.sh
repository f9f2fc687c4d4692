#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# lumirack-scan --join on the TIFF pieces of a 1280 x 720 MPEG-4 AVI of 600 frames
# (--native -w 10, three pieces meeting inside tiles; -w 16, three meeting on the
# tiles' edges, whose tiles are copied), beside the single run over the whole video
# that it stands in for. Peak memory should not grow with the length: the pieces
# are joined once, then 20 times over (60 pieces, twenty times as wide, without
# their CSVs, which would refuse the repeats), and both peaks printed.
# LUMIRACK_BENCH_ROUNDS sets the rounds (default 3).
set -euo pipefail
: "${LUMIRACK_BENCH_ROUNDS:=3}"
source "$(dirname "$0")/common.sh"
bench_build lumirack-scan
scan=$build/lumirack-scan
video=$(bench_video join-720p.avi 1280x720 -c:v mpeg4 -q:v 3)

pieces=$(mktemp -d)
out=$(mktemp -d)
trap 'rm -rf "$pieces" "$out"' EXIT
fresh_dir=$out

for w in 10 16; do
    # With -w 16 a tile holds 16 strips: frames 192 and 400 begin on tiles' edges.
    if [ "$w" = 10 ]; then cuts=(0 200 400 600); else cuts=(0 192 400 600); fi
    names=()
    for i in 0 1 2; do
        from=${cuts[$i]}
        to=$((cuts[i + 1] - 1))
        "$scan" -q --native -w "$w" --from "$from" --to "$to" \
            --timecodes "$pieces/w$w-$i.csv" "$video" "$pieces/w$w-$i.tif"
        names+=("$pieces/w$w-$i.tif")
    done
    label="on tiles' edges"
    [ "$w" = 10 ] && label="inside tiles"
    compare "--join 3 pieces, -w $w ($label) beside the run" "-" -- \
        "$scan" --join "$out/j.tif" "${names[@]}" -- \
        "$scan" -q --native -w "$w" "$video" "$out/r.tif"
done

# Without CSVs beside them the frames are not checked, so that copies make length.
mkdir -p "$pieces/bare"
cp "$pieces"/w10-*.tif "$pieces/bare/"
bare=("$pieces"/bare/w10-*.tif)
many=()
for _ in $(seq 20); do many+=("${bare[@]}"); done
for set in once many; do
    if [ "$set" = once ]; then list=("${bare[@]}"); else list=("${many[@]}"); fi
    fresh
    read -r s k < <(seconds_and_kib "$scan" --join "$out/m.tif" "${list[@]}")
    printf '%-44s %7.3f s  peak %.0f MiB  (%d pieces, %d MiB of TIFF)\n' "--join, memory" "$s" \
        "$(bc -l <<<"$k / 1024")" "${#list[@]}" "$(($(stat -c %s "$out/m.tif") >> 20))"
done
