#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# lumirack-scan in the same run as the references it must beat:
#   --native --width 10 beside FFmpeg's own slit-scan recipe writing the same strips
#   to a BMP (crop to the strip, tile the strips into one picture); target at most
#   0.95 times as long;
#   three slit positions in one pass beside one (--native, 1080p); target at most
#   1.15 times as long;
#   panel mode beside a plain decode of the same file; target at most 1.00 times on
#   a 1080p file and 1.05 on a long 640 x 480 one; on a long file of mostly empty
#   AVI chunks, whose result is large, beside a plain decode followed by writing as
#   many bytes as the result's to a file and flushing them to the disk: 1.10. The
#   long 640 x 480 one is shown beside that reference too, for the record.
# Peak memory should stay within the result image plus 64 MiB.
# TIFF, written as the strips arrive: --native --width 1800 on the 1080p file (a
# result of 1080000 x 1080, what two hours give at a 10-pixel slit) beside the same
# run to the widest BMP that fits (--width 1600); target at most 1.5 times as long
# and a peak of at most 200 MiB; the same at --width 180 (beside a BMP at 160) with
# a peak within 10 % of the wide run's.
# LUMIRACK_BENCH_LONG_ROUNDS sets the rounds on the long files (default 5: runs of one
# binary spread by 10 % here, and a median of 3 moves with them);
# LUMIRACK_BENCH_SCAN_PARTS which parts run (default "strips slits tiff panel").
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build lumirack-scan
long_rounds=${LUMIRACK_BENCH_LONG_ROUNDS:-5}
parts=" ${LUMIRACK_BENCH_SCAN_PARTS:-strips slits tiff panel} "

# joined NAME SOURCE COPIES: $videos/NAME made once from COPIES copies of SOURCE
# back to back, by FFmpeg's concat demuxer and stream copy (no new encoding).
joined() {
    local name=$1 src=$2 copies=$3 list i
    if [ ! -f "$videos/$name" ]; then
        echo "making $name ..." >&2
        list=$(mktemp)
        for ((i = 0; i < copies; i++)); do
            echo "file '$src'" >>"$list"
        done
        ffmpeg -nostdin -loglevel error -y -f concat -safe 0 -i "$list" -c copy \
            "$videos/$name.part.${name##*.}"
        rm -f "$list"
        mv "$videos/$name.part.${name##*.}" "$videos/$name"
    fi
    echo "$videos/$name"
}

# A Cinepak AVI of 444 slots of which only two in 13 hold a picture: the others are
# empty chunks that show the picture before again.
gappy() {
    local name=cinepak-gaps.avi
    mkdir -p "$videos"
    if [ ! -f "$videos/$name" ]; then
        echo "making $name ..." >&2
        ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=320x240:rate=25:duration=17.76" \
            -vf "select='lt(mod(n\,13)\,2)'" -fps_mode passthrough \
            -c:v cinepak "$videos/$name.part.avi"
        mv "$videos/$name.part.avi" "$videos/$name"
    fi
    echo "$videos/$name"
}

frames() { # frames FILE: the video stream's frames (slots) as the container counts them
    ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$1"
}

# result_mib FRAMES HEIGHT: the size of a width-10 result of that many strips.
result_mib() {
    awk -v n="$1" -v h="$2" 'BEGIN { printf "%.0f", n * 10 * h * 4 / 1048576 }'
}

h264=$(bench_video h264-1080p.avi 1920x1080 -c:v libx264 -preset veryfast -pix_fmt yuv420p)
mpeg4=$(bench_video mpeg4-720p.avi 1280x720 -c:v mpeg4 -q:v 3 -bf 2)
vga=$(bench_video mpeg4-480p.avi 640x480 -c:v mpeg4 -q:v 3)
long=$(joined mpeg4-480p-x30.avi "$vga" 30)
gaps=$(joined cinepak-gaps-x200.avi "$(gappy)" 200)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Every run writes its outputs anew (see fresh_dir), but for the TIFF part, which
# reads the files the runs leave.
fresh_dir=$out

[[ "$parts" == *" strips "* ]] || skip_strips=1
for f in "$h264" "$mpeg4"; do
    [ -z "${skip_strips:-}" ] || break
    IFS=x read -r w h < <(ffprobe -v error -select_streams v:0 \
        -show_entries stream=width,height -of csv=p=0:s=x "$f")
    n=$(frames "$f")
    x=$((w / 2 - 5))
    compare "--native --width 10, $(basename "$f")" "<= 0.95" -- \
        "$build/lumirack-scan" --quiet --native --width 10 "$f" "$out/native.bmp" -- \
        ffmpeg -nostdin -loglevel error -y -threads 0 -i "$f" \
        -vf "crop=10:ih:$x:0:exact=1,tile=${n}x1" -frames:v 1 "$out/recipe.bmp"
    echo "    (result $(result_mib "$n" "$h") MiB: peak target <= $(($(result_mib "$n" "$h") + 64)) MiB)"
done

# Several slits share one decode: three positions in one pass beside one of them.
if [[ "$parts" == *" slits "* ]]; then
    IFS=x read -r w h < <(ffprobe -v error -select_streams v:0 \
        -show_entries stream=width,height -of csv=p=0:s=x "$h264")
    compare "--native, 3 slits in one pass, $(basename "$h264")" "<= 1.15" -- \
        "$build/lumirack-scan" --quiet --native --width 10 \
        --slit-x "$((w / 4)),$((w / 2 - 5)),$((3 * w / 4))" "$h264" "$out/three.bmp" -- \
        "$build/lumirack-scan" --quiet --native --width 10 --slit-x "$((w / 2 - 5))" "$h264" "$out/one.bmp"
fi

if [[ "$parts" == *" tiff "* ]]; then
    fresh_dir=
    compare "--native --width 1800 to TIFF, $(basename "$h264")" "<= 1.5" -- \
        "$build/lumirack-scan" --quiet --native --width 1800 "$h264" "$out/wide.tif" -- \
        "$build/lumirack-scan" --quiet --native --width 1600 "$h264" "$out/wide.bmp"
    wide_kib=$median_kib
    echo "    (TIFF 1080000 x 1080: $(stat -c %s "$out/wide.tif") bytes; BMP 960000 x 1080:" \
        "$(stat -c %s "$out/wide.bmp") bytes; peak target <= 200 MiB)"
    rm -f "$out/wide.tif" "$out/wide.bmp"
    compare "--native --width 180 to TIFF, $(basename "$h264")" "peak" -- \
        "$build/lumirack-scan" --quiet --native --width 180 "$h264" "$out/narrow.tif" -- \
        "$build/lumirack-scan" --quiet --native --width 160 "$h264" "$out/narrow.bmp"
    awk -v n="$median_kib" -v w="$wide_kib" -v s="$(stat -c %s "$out/narrow.tif")" 'BEGIN {
        printf "    (TIFF 108000 x 1080: %d bytes; peak %.0f MiB, %.3f of the wide run'"'"'s:" \
               " target 0.90 .. 1.10)\n", s, n / 1024, n / w }'
    rm -f "$out/narrow.tif" "$out/narrow.bmp"
    fresh_dir=$out
fi

# decode_and_write FILE BYTES OUT: a plain decode, then BYTES written to OUT and
# flushed to the disk, as the scanner must write its result.
decode_and_write() {
    ffmpeg -nostdin -loglevel error -threads 0 -i "$1" -f null - &&
        head -c "$2" /dev/zero >"$3" && sync "$3"
}
export -f decode_and_write

[[ "$parts" == *" panel "* ]] || skip_panel=1
for f in "$h264" "$long" "$gaps"; do
    [ -z "${skip_panel:-}" ] || break
    target="<= 1.05"
    [ "$f" = "$h264" ] && target="<= 1.00"
    [ "$f" = "$h264" ] || rounds=$long_rounds
    n=$(frames "$f")
    reference=(ffmpeg -nostdin -loglevel error -threads 0 -i "$f" -f null -)
    if [ "$f" = "$gaps" ]; then
        # Most of this run is the result's bytes: the reference writes as many.
        target="<= 1.10"
        reference=(bash -c 'decode_and_write "$@"' - "$f" $((54 + n * 10 * 237 * 4)) "$out/ref.bmp")
    fi
    compare "panel mode, $(basename "$f") ($n frames)" "$target" -- \
        "$build/lumirack-scan" --quiet "$f" "$out/panel.bmp" -- "${reference[@]}"
    echo "    (result $(result_mib "$n" 237) MiB: peak target <= $(($(result_mib "$n" 237) + 64)) MiB)"
    if [ "$f" = "$long" ]; then
        # For the record, no target: the same run beside the decode followed by
        # writing the result's bytes, which the scanner cannot leave out either.
        compare "  the same, beside decode + write + fsync" "none" -- \
            "$build/lumirack-scan" --quiet "$f" "$out/panel.bmp" -- \
            bash -c 'decode_and_write "$@"' - "$f" $((54 + n * 10 * 237 * 4)) "$out/ref.bmp"
    fi
done
