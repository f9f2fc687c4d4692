// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/strip_image_sink.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/errors.h"
#include "slitscan/slit_scan.h"

namespace lumirack {

void StripImageSink::begin(int64_t strips) {
    const auto [width, height] = cut_.extent(strips);
    if (width > INT32_MAX || height > INT32_MAX ||
        !memoryAvailableFor(std::size_t(width) * std::size_t(height) * 4)) {
        throw EOutOfResources("Out of system resources");
    }
    result_ = std::make_unique<ResultImage>(int32_t(width), int32_t(height));
}

void StripImageSink::take(int64_t index, const PictureView& picture) {
    if (cut_.axis == SlitAxis::Columns) {
        copyStrip(picture, cut_.position, cut_.width, cut_.across, *result_, index * cut_.width);
    } else {
        copyRows(picture, cut_.position, cut_.width, cut_.across, *result_, index * cut_.width);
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
