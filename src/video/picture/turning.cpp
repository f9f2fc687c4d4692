// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/picture/turning.h"

#include <cstddef>
#include <cstring>

namespace lumirack::engine {

namespace {

// Where pixel (x, y) of the turned picture comes from in the picture of w x h.
inline void sourceOf(int x, int y, int w, int h, int rotation, int& sx, int& sy) {
    // Any rotation other than 90, 180 or 270 falls through to these defaults, so the picture is
    // copied as it stands.
    sx = x;
    sy = y;
    if (rotation == 90) {
        // A clockwise quarter turn: with w = 4 and h = 3, the output is 3 wide and 4 high, and
        // output (0, 0) comes from source (0, 2), the bottom-left corner.
        sx = y;
        sy = h - 1 - x;
    } else if (rotation == 180) {
        sx = w - 1 - x;
        sy = h - 1 - y;
    } else if (rotation == 270) {
        sx = w - 1 - y;
        sy = x;
    }
}

}  // namespace

void turnBytes(const uint8_t* src, int w, int h, std::size_t srcStride, int pixelBytes,
               int rotation, uint8_t* dst, std::size_t dstStride) {
    // Sideways turns swap the sides, so `dst` must hold outW x outH pixels, whatever w and h are.
    const int outW = sideways(rotation) ? h : w;
    const int outH = sideways(rotation) ? w : h;
    const std::size_t n = std::size_t(pixelBytes);
    for (int y = 0; y < outH; ++y) {
        uint8_t* row = dst + std::size_t(y) * dstStride;
        for (int x = 0; x < outW; ++x) {
            int sx = 0, sy = 0;
            sourceOf(x, y, w, h, rotation, sx, sy);
            // Each pixel is copied as `pixelBytes` raw bytes, so a pixel of any size and layout
            // moves whole.
            std::memcpy(row + std::size_t(x) * n, src + std::size_t(sy) * srcStride + sx * n, n);
        }
    }
}

void turn(const uint32_t* src, int w, int h, int srcStride, int rotation, uint32_t* dst,
          int dstStride) {
    const int outW = sideways(rotation) ? h : w;
    const int outH = sideways(rotation) ? w : h;
    for (int y = 0; y < outH; ++y) {
        // Here both strides count 32-bit pixels, not bytes as in turnBytes.
        uint32_t* row = dst + std::size_t(y) * dstStride;
        for (int x = 0; x < outW; ++x) {
            int sx = 0, sy = 0;
            sourceOf(x, y, w, h, rotation, sx, sy);
            row[x] = src[std::size_t(sy) * srcStride + sx];
        }
    }
}

}  // namespace lumirack::engine
