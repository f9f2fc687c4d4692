#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Saving a 200000 x 237 result as BMP beside cp of a file of the same size, on the
# same disk in the same run (target: at most 1.5 times as long).
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build lumirack_bmp_bench
folder=$(mktemp -d "${TMPDIR:-/tmp}/lumirack-bmp-bench.XXXXXX")
trap 'rm -rf "$folder"' EXIT INT TERM
"$build/bench/lumirack_bmp_bench" "$folder" "$rounds"
