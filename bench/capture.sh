#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A real capture as a user meets it: the window on a virtual X server (not the
# offscreen platform, which hides the cost of putting pictures on a display), the
# video opened through the player, "Go!" with width 10, timed from the click until
# the window answers again; beside a plain decode of the same file, alternating
# with it, medians of $LUMIRACK_BENCH_ROUNDS (3) runs. Targets: 1080p H.264 at most
# 1.05 times the decode, 768 x 576 MS-MPEG4 at most 1.10 times. Peak memory should
# be the result image plus the decoder's working set.
#
# LUMIRACK_BENCH_PROGRAM names another lumirack_bench to time (another build of the
# program, say) instead of building this one.
set -euo pipefail
source "$(dirname "$0")/common.sh"
rounds=${LUMIRACK_BENCH_ROUNDS:-3}
program=${LUMIRACK_BENCH_PROGRAM:-}
if [ -z "$program" ]; then
    bench_build lumirack_bench
    program=$build/bench/lumirack_bench
fi
h264=$(bench_video h264-1080p.avi 1920x1080 -c:v libx264 -preset veryfast -pix_fmt yuv420p)
msmpeg4=$(bench_video msmpeg4-576p.avi 768x576 -c:v msmpeg4 -q:v 3)

for t in Xvfb /usr/bin/time; do
    command -v "$t" >/dev/null || { echo "$t is needed (scripts/setup.sh test installs it)" >&2; exit 1; }
done
xdir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$xdir/display" >"$xdir/log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$xdir"' EXIT
for _ in $(seq 100); do
    grep -q '[0-9]' "$xdir/display" && break
    sleep 0.1
done
export DISPLAY=:$(head -n1 "$xdir/display") QT_QPA_PLATFORM=xcb

# capture_once FILE: prints "capture-seconds peak-KiB" of one run of the window.
capture_once() {
    local out
    out=$("/usr/bin/time" -f 'peak %M' "$program" capture "$1" 2>&1) || {
        echo "the capture failed: $out" >&2
        exit 1
    }
    awk '/capture/ { for (i = 1; i < NF; i++) if ($i == "capture") c = $(i + 1) }
         /^peak/ { k = $2 } END { print c, k }' <<<"$out"
}

decode_once() {
    local out
    out=$(mktemp)
    /usr/bin/time -f '%e' -o "$out" ffmpeg -nostdin -loglevel error -threads 0 -i "$1" -f null -
    cat "$out"
    rm -f "$out"
}

for case in "$h264 1.05" "$msmpeg4 1.10"; do
    read -r f target <<<"$case"
    capture_once "$f" >/dev/null
    decode_once "$f" >/dev/null
    tc=() td=() mk=()
    for ((i = 0; i < rounds; i++)); do
        read -r s k < <(capture_once "$f")
        tc+=("$s")
        mk+=("$k")
        td+=("$(decode_once "$f")")
    done
    c=$(printf '%s\n' "${tc[@]}" | median)
    d=$(printf '%s\n' "${td[@]}" | median)
    m=$(printf '%s\n' "${mk[@]}" | median)
    awk -v l="capture of $(basename "$f") under Xvfb" -v a="$c" -v b="$d" -v m="$m" -v t="$target" 'BEGIN {
        printf "%-44s %7.3f s  decode %7.3f s  ratio %.3f (target <= %s)  peak %.0f MiB\n",
               l, a, b, (b > 0 ? a / b : 0), t, m / 1024 }'
done
echo "(a result of 6000 x 237 pixels is $((6000 * 237 * 4 / 1024 / 1024)) MiB)"
