// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures as FFmpeg's command-line tool converts them, for tests that hold the
// program's colours against FFmpeg's own conversion, and images read back by it.

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// A w x h image of 0xAARRGGBB pixels, rows w pixels apart.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + x]; }
};

// Every picture of the video at `path`, w x h each (as shown: turned upright),
// converted at its own size by FFmpeg at its default filter, by the
// colour matrix and range the file gives; then through FFmpeg's filters `then`
// (e.g. a turn of the converted picture), if any. Throws when the video cannot be
// read.
std::vector<Image> picturesByFfmpeg(const std::string& path, int w, int h,
                                    const std::string& then = "");

// An image file (BMP, PNG...) read by FFmpeg. Throws when it cannot be read.
Image imageByFfmpeg(const std::string& path);

// How far two stretches of pixels lie apart, over the colour channels: the largest
// difference of a channel, and the mean.
struct Difference {
    int max = 0;
    double mean = 0;
};

// Columns x .. x + w - 1, rows y .. y + h - 1 of `a` against the same size of `b`
// from (bx, by) on.
Difference difference(const Image& a, int x, int y, int w, int h, const Image& b, int bx, int by);

}  // namespace fixtures
