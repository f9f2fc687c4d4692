// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/picture/tile_conversion.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace lumirack::engine {

namespace {

// Rows converted beyond a square's, above and below: the deep conversion filters
// chroma between rows, two rows of chroma either side; the 8-bit one takes each
// row's own.
constexpr int kDeepRowMargin = 8;

}  // namespace

PictureView TileConversion::convert(const Planes& planes, int from, int to,
                                    const std::vector<PictureTile>& tiles, int channels) {
    const int width = to - from;
    if (width <= 0 || planes.height <= 0) {
        return {};
    }
    view_ = PictureView{width, planes.height, nullptr, from};
    const std::size_t count = std::size_t(width) * std::size_t(planes.height);
    if (deep_) {
        samples_.resize(count * std::size_t(channels));
        view_.samples = samples_.data();
        view_.channels = channels;
    } else {
        pixels_.resize(count);
        view_.pixels = pixels_.data();
    }
    // The squares one above another converted together: fewer calls, and margins
    // shared.
    std::vector<PictureTile> sorted = tiles;
    std::sort(sorted.begin(), sorted.end(), [](const PictureTile& a, const PictureTile& b) {
        return a.column != b.column ? a.column < b.column : a.row < b.row;
    });
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i + 1;
        while (j < sorted.size() && sorted[j].column == sorted[i].column &&
               sorted[j].row == sorted[j - 1].row + 1) {
            ++j;
        }
        if (!convertTiles(planes, from, to, sorted[i], int(j - i), channels)) {
            return {};
        }
        i = j;
    }
    return view_;
}

bool TileConversion::convertTiles(const Planes& planes, int from, int to, const PictureTile& tile,
                                  int count, int channels) {
    // The square's columns in the picture are converted, those in the view kept.
    const int columnsFrom = std::max(0, tile.column * kPictureTile);
    const int columnsTo = std::min(planes.width, (tile.column + 1) * kPictureTile);
    const int left = std::max(from, columnsFrom);
    const int right = std::min(to, columnsTo);
    const int top = std::max(0, tile.row * kPictureTile);
    const int bottom = std::min(planes.height, (tile.row + count) * kPictureTile);
    if (left >= right || top >= bottom) {
        return true;  // outside the view: nothing to convert
    }
    const int margin = deep_ ? kDeepRowMargin : 0;
    const int first = std::max(0, top - margin);
    const int last = std::min(planes.height, bottom + margin);
    Planes rows;
    if (!rowsOf(planes, first, last, rows)) {
        return false;
    }
    // What the converter is made for: the square's size, and how near it lies to the
    // picture's sides, where less is converted around it.
    const Size size{std::min(columnsFrom, kPictureTile),
                    std::min(planes.width - columnsTo, kPictureTile), columnsTo - columnsFrom,
                    last - first};
    const PictureView v = deep_ ? deepOnes_[size].convert(rows, 0, columnsFrom, columnsTo, channels)
                                : eight_[size].convert(rows, 0, columnsFrom, columnsTo);
    if ((deep_ ? !v.samples : !v.pixels) || v.left > left || v.left + v.width < right) {
        return false;
    }
    const std::size_t pixel = deep_ ? std::size_t(channels) * sizeof(uint16_t) : sizeof(uint32_t);
    const std::size_t bytes = std::size_t(right - left) * pixel;
    const auto* source = deep_ ? static_cast<const void*>(v.samples) : v.pixels;
    auto* target = deep_ ? static_cast<void*>(samples_.data()) : pixels_.data();
    for (int y = top; y < bottom; ++y) {
        const std::size_t in =
            (std::size_t(y - first) * std::size_t(v.width) + std::size_t(left - v.left)) * pixel;
        const std::size_t out =
            (std::size_t(y) * std::size_t(view_.width) + std::size_t(left - from)) * pixel;
        std::memcpy(static_cast<uint8_t*>(target) + out, static_cast<const uint8_t*>(source) + in,
                    bytes);
    }
    return true;
}

}  // namespace lumirack::engine
