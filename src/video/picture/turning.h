// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Standing pictures upright: which turns lay a picture on its side, and a picture of
// 32-bit pixels copied turned. No FFmpeg here: it works on converted pixels only.

#include <cstddef>
#include <cstdint>

namespace lumirack::engine {

// Whether a turn by `rotation` degrees clockwise swaps a picture's width and height.
inline bool sideways(int rotation) {
    return rotation == 90 || rotation == 270;
}

// Copies a picture of w x h, rows `srcStride` pixels apart, turned clockwise by
// `rotation` into `dst`, whose rows are `dstStride` pixels apart.
void turn(const uint32_t* src, int w, int h, int srcStride, int rotation, uint32_t* dst,
          int dstStride);

// The same for pixels of `pixelBytes` bytes each (a deep picture's), the strides in
// bytes.
void turnBytes(const uint8_t* src, int w, int h, std::size_t srcStride, int pixelBytes,
               int rotation, uint8_t* dst, std::size_t dstStride);

}  // namespace lumirack::engine
