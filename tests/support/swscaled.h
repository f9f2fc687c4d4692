// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture of a test video decoded and scaled by FFmpeg alone: what the panel must
// come close to, whatever filter it scales by.

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// Picture `index` (from 0, in the order shown) of the video at `path`, converted at
// its own size as FFmpeg's command-line tool shows it (turned upright), then scaled
// to w x h pixels of 0xAARRGGBB by FFmpeg's filter of the panel's kind (a triangle
// as wide as the scale) on every colour channel alike. Throws when the video cannot
// be read.
std::vector<uint32_t> scaledByFfmpeg(const std::string& path, int index, int w, int h);

// The mean difference per colour channel between w x h pixels of `image` (rows
// `stride` pixels apart) and `want` (rows w pixels apart).
double meanDifference(const uint32_t* image, int stride, const std::vector<uint32_t>& want, int w,
                      int h);

}  // namespace fixtures
