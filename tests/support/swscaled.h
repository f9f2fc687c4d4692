// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture of a test video decoded and scaled by FFmpeg alone: what the panel of an
// upright picture must show, pixel for pixel.

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// Picture `index` (from 0, in the order decoded) of the video at `path`, of every
// `skip`-th of its rows only, scaled by swscale's fast bilinear filter to w x h
// pixels of 0xAARRGGBB. Throws when the video cannot be read.
std::vector<uint32_t> fastBilinear(const std::string& path, int index, int w, int h, int skip);

}  // namespace fixtures
