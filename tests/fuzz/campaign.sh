#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A longer fuzzing campaign over open, seek and step than the test run's.
#
#   tests/fuzz/campaign.sh [SECONDS] [JOBS]     (default: an hour, one job)
#
# Builds the target with clang in build/fuzz-campaign; the corpus grows in
# build/fuzz-campaign/work/corpus, crashes land in build/fuzz-campaign/work/crashes.
# A crash found becomes a row of tests/video/damaged_file_test.cpp.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-3600}
jobs=${2:-1}
build="$here/build/fuzz-campaign"
cmake -S "$here/tests/fuzz/target" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "$(nproc)"
export LSAN_OPTIONS="suppressions=$here/tests/support/lsan.supp:print_suppressions=0"
exec bash "$here/tests/fuzz/run.sh" "$build/lumirack_fuzz_open_seek_step" "$build/work" "$seconds" "$jobs"
