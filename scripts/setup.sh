#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up a Debian 12 machine for Lumirack, builds it, and then either starts the
# program or runs every test.
#
#   scripts/setup.sh run      install what is missing, build, start the program
#   scripts/setup.sh test     install what is missing, build, run all tests
#   scripts/setup.sh package  install what is missing, build, make the Debian
#                             package build/run/lumirack_<version>_<arch>.deb
#
# Safe to run again and again: it installs only what is missing and rebuilds only
# what changed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=${1:-}
case "$mode" in
run | test | package) ;;
*)
    echo "usage: $0 run|test|package" >&2
    exit 2
    ;;
esac

packages=(
    build-essential cmake pkg-config ninja-build
    qt6-base-dev qt6-qpa-plugins libgl-dev
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
    libtiff-dev libdeflate-dev zlib1g-dev libjemalloc-dev
    fonts-dejavu-core libfreetype-dev libfontconfig-dev
    ffmpeg
)
if [ "$mode" = test ]; then
    # ffmpeg (above; it also makes the sample video) makes the test videos and decodes
    # them independently of the program;
    # Xvfb and xdotool drive the real program as a person would, under openbox for
    # the close button; tesseract reads the error boxes off the screen; clang's
    # libFuzzer fuzzes the video engine in the sanitizer build; GNU parallel spreads
    # lumirack-scan over jobs, as users do; tiffinfo and vips read its TIFF files,
    # pngcheck and ImageMagick its PNG and BMP files, independently of the program.
    packages+=(libgtest-dev xvfb xauth xdotool x11-utils imagemagick openbox tesseract-ocr parallel)
    packages+=(libtiff-tools libvips-tools pngcheck)
    packages+=(clang-14 libclang-rt-14-dev)
fi
if [ "$mode" != run ]; then
    # cpack's dependency list comes from dpkg-shlibdeps; the rest check the package.
    packages+=(dpkg-dev file)
    [ "$mode" = package ] || packages+=(lintian appstream desktop-file-utils man-db)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -q --no-install-recommends "${missing[@]}"
    else
        echo "These Debian packages are missing: ${missing[*]}" >&2
        echo "Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
fi

jobs=$(nproc 2>/dev/null || echo 2)

build() { # build DIR [cmake args...]
    local dir=$1
    shift
    cmake -S "$here" -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs"
}

package() { # package DIR: makes DIR/lumirack_<version>_<arch>.deb, the only one there
    rm -f "$1"/lumirack_*.deb
    (cd "$1" && cpack -G DEB)
}

# Each mode keeps its own build folder, so that switching between them rebuilds
# nothing that has not changed; run and package share the one without tests.
if [ "$mode" = run ]; then
    build "$here/build/run" -DCMAKE_BUILD_TYPE=Release -DLUMIRACK_TESTS=OFF
    exec "$here/build/run/lumirack"
fi
if [ "$mode" = package ]; then
    build "$here/build/run" -DCMAKE_BUILD_TYPE=Release -DLUMIRACK_TESTS=OFF
    package "$here/build/run"
    exit
fi

# Every source file names its licence.
bash "$here/scripts/spdx.sh" --check

build "$here/build/release" -DCMAKE_BUILD_TYPE=Release -DLUMIRACK_TESTS=ON
(cd "$here/build/release" && ctest --output-on-failure -j "$jobs")
package "$here/build/release"
bash "$here/scripts/check_package.sh" "$here"/build/release/lumirack_*.deb

# The same tests again under AddressSanitizer, LeakSanitizer and UBSan.
build "$here/build/asan" -DCMAKE_BUILD_TYPE=Debug -DLUMIRACK_TESTS=ON -DLUMIRACK_SANITIZE=ON
(
    cd "$here/build/asan"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    export LSAN_OPTIONS="suppressions=$here/tests/support/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ctest --output-on-failure -j "$jobs"
)

# The window's tests once more under ThreadSanitizer: a run takes its strips on a
# thread of its own beside the window's; and the scanner's that run threads of their
# own. Only the suppressions in the tsan.supp files, for libraries not built with
# it, are allowed; any other report fails the run.
cmake -S "$here" -B "$here/build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMIRACK_TESTS=ON \
    -DLUMIRACK_SANITIZE_THREAD=ON
cmake --build "$here/build/tsan" -j "$jobs" --target lumirack_gui_tests lumirack_cli_tests
(
    export TSAN_OPTIONS="suppressions=$here/tests/gui/tsan.supp:halt_on_error=1:exitcode=66"
    QT_QPA_PLATFORM=offscreen "$here/build/tsan/tests/lumirack_gui_tests"
)
# And the scanner's runs that use threads of their own: readers side by side, and
# a video coded and written behind the run, and 16-bit lines converted on two.
(
    export TSAN_OPTIONS="suppressions=$here/tests/cli/tsan.supp:halt_on_error=1:exitcode=66"
    "$here/build/tsan/tests/lumirack_cli_tests" --gtest_filter='*ScanJobs*:*StretchStarts*:*ScanVideo*:*ScanDepth*:*ScanLine*'
)
