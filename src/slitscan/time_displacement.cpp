// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/time_displacement.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "base/errors.h"

namespace lumirack {

int32_t Displacement::delayOf(int32_t line, int32_t lines) const {
    if (lines <= 1) {
        return 0;  // one line is the near one and the far one: now
    }
    const int64_t l = reverse ? int64_t(lines) - 1 - line : line;
    const int64_t span = int64_t(lines) - 1;
    // Rounded to the nearest, a half up.
    return int32_t((2 * l * depth + span) / (2 * span));
}

int64_t picturesKept(int32_t depth, int64_t pictures) {
    return std::max<int64_t>(1, std::min<int64_t>(int64_t(depth) + 1, pictures));
}

DisplacementRing::DisplacementRing(const Displacement& d, int32_t width, int32_t height,
                                   int64_t kept)
    : width_(width), height_(height), columns_(d.columns) {
    const int32_t lines = d.columns ? width : height;
    for (int32_t l = 0; l < lines; ++l) {
        const int32_t delay = d.delayOf(l, lines);
        if (runs_.empty() || runs_.back().delay != delay) {
            runs_.push_back(Run{l, 0, delay});
        }
        ++runs_.back().count;
    }
    try {
        kept_.resize(std::size_t(std::max<int64_t>(kept, 1)));
        for (auto& p : kept_) {
            p.assign(std::size_t(width) * std::size_t(height), 0xFF000000u);
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfResources("Out of memory for the " + std::to_string(kept) +
                              " pictures the displacement keeps.");
    }
}

void DisplacementRing::add(const PictureView& picture) {
    std::vector<uint32_t>& slot = kept_[std::size_t(added_ % int64_t(kept_.size()))];
    ++added_;
    if (picture.width != width_ || picture.height != height_ || !picture.pixels) {
        std::fill(slot.begin(), slot.end(), 0xFF000000u);
        return;
    }
    std::memcpy(slot.data(), picture.pixels, slot.size() * sizeof(uint32_t));
}

const uint32_t* DisplacementRing::picture(int32_t delay) const {
    // Before the first picture, the first.
    const int64_t index = std::max<int64_t>(added_ - 1 - delay, 0);
    return kept_[std::size_t(index % int64_t(kept_.size()))].data();
}

void DisplacementRing::compose(uint32_t* out, std::ptrdiff_t stride) const {
    const std::size_t w = std::size_t(width_);
    if (!columns_) {
        for (const Run& run : runs_) {
            const uint32_t* from = picture(run.delay);
            for (int32_t y = run.first; y < run.first + run.count; ++y) {
                std::memcpy(out + y * stride, from + std::size_t(y) * w, w * sizeof(uint32_t));
            }
        }
        return;
    }
    for (const Run& run : runs_) {
        const uint32_t* from = picture(run.delay);
        const std::size_t n = std::size_t(run.count) * sizeof(uint32_t);
        for (int32_t y = 0; y < height_; ++y) {
            std::memcpy(out + y * stride + run.first, from + std::size_t(y) * w + run.first, n);
        }
    }
}

}  // namespace lumirack
