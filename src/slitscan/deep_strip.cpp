// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/deep_strip.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace lumirack {

// take(nullptr) writes nothing and only sets the starting values: 0xFFFF for Min, 0 for the other
// folds.
DeepFold::DeepFold(StripFold fold, int channels) : fold_(fold), channels_(channels) {
    take(nullptr);
}

void DeepFold::add(const uint16_t* pixel) {
    for (int c = 0; c < channels_; ++c) {
        // Widened to 64 bits, so a Mean or None sum of many 16-bit samples cannot overflow.
        const uint64_t v = pixel[c];
        values_[c] = fold_ == StripFold::Max   ? std::max(values_[c], v)
                     : fold_ == StripFold::Min ? std::min(values_[c], v)
                                               : values_[c] + v;
    }
    ++count_;
}

// Writes the folded pixel when `out` is set, then starts over; `out` needs `channels_` samples.
void DeepFold::take(uint16_t* out) {
    for (int c = 0; c < channels_; ++c) {
        if (out) {
            const bool mean = fold_ == StripFold::Mean || fold_ == StripFold::None;
            // Mean and None round to the nearest value: samples 1 and 2 give (3 + 1) / 2 = 2. Min
            // and Max are written as they are. With nothing added, Mean writes 0 and Min 0xFFFF.
            out[c] = uint16_t(mean && count_ > 0 ? (values_[c] + count_ / 2) / count_ : values_[c]);
        }
        values_[c] = fold_ == StripFold::Min ? 0xFFFF : 0;
    }
    count_ = 0;
}

namespace {

// `x` counts columns of the whole picture; the view holds only the columns from picture.left, so x
// - left is its column. Rows are width * channels samples apart.
const uint16_t* pixelAt(const PictureView& picture, int64_t x, int64_t y) {
    return picture.samples +
           (std::size_t(y) * std::size_t(picture.width) + std::size_t(x - picture.left)) *
               std::size_t(picture.channels);
}

// Columns `from` .. `to` - 1 of the picture, its rows 0 .. rows - 1, into the result's
// columns from `target`.
void copyColumns(const PictureView& picture, int64_t from, int64_t to, int32_t rows,
                 ResultImage& result, int64_t target) {
    const std::size_t ch = std::size_t(picture.channels);
    for (int32_t y = 0; y < rows; ++y) {
        std::memcpy(result.samples(y) + std::size_t(target) * ch, pixelAt(picture, from, y),
                    std::size_t(to - from) * ch * sizeof(uint16_t));
    }
}

}  // namespace

void drawDeepSlit(const PictureView& picture, const StripCut& cut, ResultImage& result,
                  int64_t at) {
    const int ch = result.deepChannels();
    // A view without samples, with another channel count than the result, or a strip of no width
    // draws nothing.
    if (!picture.samples || picture.channels != ch || cut.width <= 0) {
        return;
    }
    const int64_t start = cut.position;
    const int64_t end = start + cut.width;
    const bool folded = cut.fold != StripFold::None;
    if (cut.axis == SlitAxis::Columns) {
        // The strip's columns the view holds, and for a copy those the result holds.
        int64_t from = std::max<int64_t>(picture.left, start);
        int64_t to = std::min<int64_t>(int64_t(picture.left) + picture.width, end);
        const int32_t rows = std::min({cut.across, picture.height, result.height()});
        if (!folded) {
            // Unfolded, strip column start + k goes to result column at + k, clipped to the
            // result. E.g. start 100, at -3: from becomes 103 and goes to column 0.
            from = std::max(from, start - at);
            to = std::min(to, start + (int64_t(result.width()) - at));
            if (from < to && rows > 0) {
                copyColumns(picture, from, to, rows, result, at + (from - start));
            }
            return;
        }
        // Folded, each row of the strip becomes one pixel in result column `at`, which must lie
        // inside the result.
        if (from >= to || rows <= 0 || at < 0 || at >= result.width()) {
            return;
        }
        DeepFold f(cut.fold, ch);
        for (int32_t y = 0; y < rows; ++y) {
            for (int64_t c = from; c < to; ++c) {
                f.add(pixelAt(picture, c, y));
            }
            f.take(result.samples(y) + std::size_t(at) * std::size_t(ch));
        }
        return;
    }
    // Rows: those the picture holds, across the columns both the view and the result
    // hold.
    int64_t from = std::max<int64_t>(0, start);
    int64_t to = std::min<int64_t>(picture.height, end);
    const int64_t first = std::max<int64_t>(picture.left, 0);
    // Columns must be held by the view, lie within the cut's `across` and fit in the result.
    const int64_t last = std::min<int64_t>(
        {int64_t(picture.left) + picture.width, cut.across, int64_t(result.width())});
    if (first >= last) {
        return;
    }
    const std::size_t n = std::size_t(last - first) * std::size_t(ch);
    if (!folded) {
        // Strip row start + k goes to result row at + k, clipped to the result's height.
        from = std::max(from, start - at);
        to = std::min(to, start + (int64_t(result.height()) - at));
        for (int64_t r = from; r < to; ++r) {
            std::memcpy(result.samples(int32_t(at + (r - start))) + std::size_t(first) * ch,
                        pixelAt(picture, first, r), n * sizeof(uint16_t));
        }
        return;
    }
    if (from >= to || at < 0 || at >= result.height()) {
        return;
    }
    // One fold per column, each copied from a freshly reset prototype; all strip rows are folded
    // into result row `at`.
    std::vector<DeepFold> folds(std::size_t(last - first), DeepFold(cut.fold, ch));
    for (int64_t r = from; r < to; ++r) {
        const uint16_t* source = pixelAt(picture, first, r);
        for (std::size_t x = 0; x < folds.size(); ++x) {
            folds[x].add(source + x * std::size_t(ch));
        }
    }
    uint16_t* target = result.samples(int32_t(at)) + std::size_t(first) * ch;
    for (std::size_t x = 0; x < folds.size(); ++x) {
        folds[x].take(target + x * std::size_t(ch));
    }
}

}  // namespace lumirack
