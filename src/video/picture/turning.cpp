// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/picture/turning.h"

#include <cstddef>

namespace lumirack::engine {

void turn(const uint32_t* src, int w, int h, int srcStride, int rotation, uint32_t* dst,
          int dstStride) {
    const int outW = sideways(rotation) ? h : w;
    const int outH = sideways(rotation) ? w : h;
    for (int y = 0; y < outH; ++y) {
        uint32_t* row = dst + std::size_t(y) * dstStride;
        for (int x = 0; x < outW; ++x) {
            int sx = x, sy = y;
            if (rotation == 90) {
                sx = y;
                sy = h - 1 - x;
            } else if (rotation == 180) {
                sx = w - 1 - x;
                sy = h - 1 - y;
            } else if (rotation == 270) {
                sx = w - 1 - y;
                sy = x;
            }
            row[x] = src[std::size_t(sy) * srcStride + sx];
        }
    }
}

}  // namespace lumirack::engine
