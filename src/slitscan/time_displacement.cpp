// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/time_displacement.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "base/errors.h"
#include "base/wide_vectors.h"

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

namespace {

// A kept pixel's bytes: blue, green and red, as 0xAARRGGBB lies in memory.
constexpr int64_t kBytesKept = 3;

// n pixels packed to their three colour bytes, and back, opaque: the run's own
// cost beside the copies.
LUMIRACK_WIDE_VECTORS void pack(const uint32_t* in, std::size_t n, uint8_t* out) {
    for (std::size_t x = 0; x < n; ++x) {
        out[3 * x] = uint8_t(in[x]);
        out[3 * x + 1] = uint8_t(in[x] >> 8);
        out[3 * x + 2] = uint8_t(in[x] >> 16);
    }
}

LUMIRACK_WIDE_VECTORS void unpack(const uint8_t* in, std::size_t n, uint32_t* out) {
    for (std::size_t x = 0; x < n; ++x) {
        out[x] =
            0xFF000000u | uint32_t(in[3 * x + 2]) << 16 | uint32_t(in[3 * x + 1]) << 8 | in[3 * x];
    }
}

// The stretches of lines that come from the same picture, in order.
template <typename Take>
void eachRun(const Displacement& d, int32_t lines, Take take) {
    int32_t first = 0;
    for (int32_t l = 1; l <= lines; ++l) {
        if (l == lines || d.delayOf(l, lines) != d.delayOf(first, lines)) {
            take(first, l - first, d.delayOf(first, lines));
            first = l;
        }
    }
}

}  // namespace

int64_t bytesKept(const Displacement& d, int32_t width, int32_t height, int64_t kept) {
    const int32_t lines = d.columns ? width : height;
    const int64_t across = d.columns ? height : width;
    int64_t bytes = 0;
    // A run d pictures ago is held by the d + 1 pictures since (those the ring keeps).
    eachRun(d, lines, [&](int32_t, int32_t count, int32_t delay) {
        bytes += std::min<int64_t>(int64_t(delay) + 1, std::max<int64_t>(kept, 1)) * count *
                 across * kBytesKept;
    });
    return bytes;
}

DisplacementRing::DisplacementRing(const Displacement& d, int32_t width, int32_t height,
                                   int64_t kept)
    : width_(width), height_(height), columns_(d.columns) {
    eachRun(d, d.columns ? width : height, [&](int32_t first, int32_t count, int32_t delay) {
        runs_.push_back(Run{first, count, delay});
    });
    // Allocated as the pictures come and freed as their lines are shown; the memory
    // they take at most is what bytesKept() says, checked by the caller beforehand.
    try {
        kept_.resize(std::size_t(std::max<int64_t>(kept, 1)));
        for (auto& p : kept_) {
            p.resize(runs_.size());
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfResources("Out of memory for the " + std::to_string(kept) +
                              " pictures the displacement keeps.");
    }
}

std::size_t DisplacementRing::lineBytes(const Run& run) const {
    return std::size_t(run.count) * std::size_t(columns_ ? height_ : width_) * kBytesKept;
}

void DisplacementRing::add(const PictureView& picture) {
    // The lines the last output showed for the last time go to the new picture: a
    // run d pictures ago is shown from a picture once, d pictures after it came (the
    // first picture stands in for those before it, and so shows each run until
    // then). So each run's lines are handed on from picture to picture, and the
    // memory stays what it was once the ring is full.
    std::vector<Lines>& slot = kept_[std::size_t(added_ % int64_t(kept_.size()))];
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        const int64_t from = added_ - 1 - runs_[r].delay;
        Lines handed;
        if (from >= 0) {
            handed = std::move(kept_[std::size_t(from % int64_t(kept_.size()))][r]);
        }
        slot[r] = std::move(handed);
    }
    ++added_;
    const bool fits = picture.width == width_ && picture.height == height_ && picture.pixels;
    const std::size_t w = std::size_t(width_);
    try {
        for (std::size_t r = 0; r < runs_.size(); ++r) {
            const Run& run = runs_[r];
            Lines& lines = slot[r];
            if (!fits) {
                lines.assign(lineBytes(run), 0);  // black
                continue;
            }
            lines.resize(lineBytes(run));
            if (!columns_) {
                pack(picture.pixels + std::size_t(run.first) * w, std::size_t(run.count) * w,
                     lines.data());
                continue;
            }
            const std::size_t n = std::size_t(run.count);
            for (int32_t y = 0; y < height_; ++y) {
                pack(picture.pixels + std::size_t(y) * w + std::size_t(run.first), n,
                     lines.data() + std::size_t(y) * n * kBytesKept);
            }
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfResources("Out of memory for the pictures the displacement keeps.");
    }
}

const DisplacementRing::Lines& DisplacementRing::lines(std::size_t run, int32_t delay) const {
    // Before the first picture, the first.
    const int64_t index = std::max<int64_t>(added_ - 1 - delay, 0);
    return kept_[std::size_t(index % int64_t(kept_.size()))][run];
}

void DisplacementRing::compose(uint32_t* out, std::ptrdiff_t stride) const {
    const std::size_t w = std::size_t(width_);
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        const Run& run = runs_[r];
        const uint8_t* from = lines(r, run.delay).data();
        if (!columns_) {
            for (int32_t y = 0; y < run.count; ++y) {
                unpack(from + std::size_t(y) * w * kBytesKept, w, out + (run.first + y) * stride);
            }
            continue;
        }
        const std::size_t n = std::size_t(run.count);
        for (int32_t y = 0; y < height_; ++y) {
            unpack(from + std::size_t(y) * n * kBytesKept, n, out + y * stride + run.first);
        }
    }
}

}  // namespace lumirack
