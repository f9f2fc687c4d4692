# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the benchmark scripts: building, the benchmark videos, and timing a
# command beside a reference in the same run. Source it; do not run it.

here=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMIRACK_BENCH_BUILD:-"$here/build/bench"}
videos=${LUMIRACK_BENCH_VIDEOS:-"$build/videos"}
rounds=${LUMIRACK_BENCH_ROUNDS:-5}

# bench_build TARGET...: a release build of what the benchmark runs. A failed build
# ends the benchmark, which would otherwise time whatever binary an earlier build
# left behind; its messages are shown then, and the compiler's warnings always.
bench_build() {
    local log
    log=$(mktemp)
    if ! cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMIRACK_TESTS=ON \
        >"$log" 2>&1 || ! cmake --build "$build" -j "$(nproc)" --target "$@" >>"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "benchmark: the build failed, so nothing is timed" >&2
        exit 1
    fi
    grep -v -e '^\[' -e '^-- ' -e '^ninja: ' "$log" >&2 || true
    rm -f "$log"
}

# bench_video NAME FFMPEG-OUTPUT-ARGS...: makes $videos/NAME once, 600 frames at 25
# per second of a moving test pattern.
bench_video() {
    local name=$1 size=$2
    shift 2
    mkdir -p "$videos"
    if [ ! -f "$videos/$name" ]; then
        echo "making $name ..." >&2
        ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=25" \
            -frames:v 600 "$@" "$videos/$name.part.${name##*.}"
        mv "$videos/$name.part.${name##*.}" "$videos/$name"
    fi
    echo "$videos/$name"
}

# The reference in every comparison is a plain decode by FFmpeg's command-line
# tool, to nowhere, with FFmpeg choosing the thread count as the program's decoder
# does: ffmpeg -threads 0 -i FILE -f null -

# seconds_and_kib CMD...: runs the command once and prints "wall-seconds peak-KiB".
seconds_and_kib() {
    local out
    out=$(mktemp)
    /usr/bin/time -f '%e %M' -o "$out" "$@" >/dev/null 2>&1
    cat "$out"
    rm -f "$out"
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# fresh_dir: when set, a folder emptied before every run, untimed, so that each run
# writes its outputs anew. Replacing the round before's file would add the file
# system's freeing of it (some 40 ms for a result of 170 MB here) to whichever
# command wrote one, which is not the work compared.
fresh_dir=${fresh_dir:-}

# fresh: empties fresh_dir, if set.
fresh() {
    if [ -n "$fresh_dir" ]; then
        find "$fresh_dir" -mindepth 1 -delete
    fi
}

# time_pair A... -- B...: runs A and B in turn, $rounds times each, after one warm-up
# run of each (the file cache and the binaries); sets median_a and median_b (wall
# seconds), median_kib (A's peak memory), and median_ratio with ratio_min and
# ratio_max: A / B round by round. The machine's speed drifts within a run, and a
# round's A and B run side by side in time, so their ratio leaves the drift out
# where the two medians would not.
time_pair() {
    local a=() b=()
    while [ "$1" != "--" ]; do
        a+=("$1")
        shift
    done
    shift
    b=("$@")
    "${a[@]}" >/dev/null 2>&1 || true
    "${b[@]}" >/dev/null 2>&1 || true
    local ta=() tb=() ma=() i s k
    for ((i = 0; i < rounds; i++)); do
        fresh
        read -r s k < <(seconds_and_kib "${a[@]}")
        ta+=("$s")
        ma+=("$k")
        fresh
        read -r s k < <(seconds_and_kib "${b[@]}")
        tb+=("$s")
    done
    median_a=$(printf '%s\n' "${ta[@]}" | median)
    median_b=$(printf '%s\n' "${tb[@]}" | median)
    median_kib=$(printf '%s\n' "${ma[@]}" | median)
    local ratios
    ratios=$(paste -d ' ' <(printf '%s\n' "${ta[@]}") <(printf '%s\n' "${tb[@]}") |
        awk '{ print ($2 > 0 ? $1 / $2 : 0) }' | sort -g)
    median_ratio=$(median <<<"$ratios")
    ratio_min=$(head -n 1 <<<"$ratios")
    ratio_max=$(tail -n 1 <<<"$ratios")
}

# compare LABEL TARGET -- A... -- B...: runs A and B in turn, $rounds times each, and
# prints their median wall times, A's peak memory, and the median of the rounds'
# ratios A / B (with their spread) beside the target.
compare() {
    local label=$1 target=$2
    shift 3
    time_pair "$@"
    awk -v l="$label" -v a="$median_a" -v b="$median_b" -v m="$median_kib" -v t="$target" \
        -v r="$median_ratio" -v lo="$ratio_min" -v hi="$ratio_max" 'BEGIN {
        printf "%-44s %7.3f s  reference %7.3f s  ratio %.3f (target %s; rounds %.3f .. %.3f)  peak %.0f MiB\n",
               l, a, b, r, t, lo, hi, m / 1024 }'
}
