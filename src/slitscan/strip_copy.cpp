// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/strip_copy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace lumirack {

void copyStrip(const PictureView& picture, int32_t sx, int32_t w, int32_t h, ResultImage& result,
               int64_t x) {
    if (!picture.pixels || w <= 0) {
        return;
    }
    // Clip the source columns to the picture and the target columns to the result.
    const int64_t from = std::max<int64_t>({picture.left, sx, int64_t(sx) - x});
    const int64_t to = std::min<int64_t>({int64_t(sx) + w, int64_t(picture.left) + picture.width,
                                          int64_t(sx) + (int64_t(result.width()) - x)});
    const int32_t rows = std::min({h, picture.height, result.height()});
    if (from >= to || rows <= 0) {
        return;
    }
    const std::size_t count = std::size_t(to - from);
    const std::size_t target = std::size_t(x + (from - sx));
    for (int32_t y = 0; y < rows; ++y) {
        std::memcpy(result.row(y) + target,
                    picture.pixels + std::size_t(y) * std::size_t(picture.width) +
                        std::size_t(from - picture.left),
                    count * sizeof(uint32_t));
    }
}

void copyRows(const PictureView& picture, int32_t sy, int32_t w, int32_t across,
              ResultImage& result, int64_t y) {
    if (!picture.pixels || w <= 0) {
        return;
    }
    // Clip the source rows to the picture and the target rows to the result.
    const int64_t from = std::max<int64_t>({0, sy, int64_t(sy) - y});
    const int64_t to = std::min<int64_t>(
        {int64_t(sy) + w, picture.height, int64_t(sy) + (int64_t(result.height()) - y)});
    // The columns both the view and the result hold.
    const int64_t first = std::max<int64_t>(picture.left, 0);
    const int64_t last =
        std::min<int64_t>({int64_t(picture.left) + picture.width, across, int64_t(result.width())});
    if (from >= to || first >= last) {
        return;
    }
    const std::size_t count = std::size_t(last - first);
    for (int64_t r = from; r < to; ++r) {
        std::memcpy(result.row(int32_t(y + (r - sy))) + first,
                    picture.pixels + std::size_t(r) * std::size_t(picture.width) +
                        std::size_t(first - picture.left),
                    count * sizeof(uint32_t));
    }
}

}  // namespace lumirack
