// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/strip_line.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <set>
#include <string>
#include <utility>

#include "base/errors.h"
#include "base/system_memory.h"

namespace lumirack {

namespace {

// A sample this close to the last point is the last point: the length of a line
// whose points are whole pixels apart comes out of sqrt() a hair off.
constexpr double kSameSample = 1e-6;

int32_t in256ths(double v) {
    return int32_t(std::lround(v * 256));
}

std::string pointText(const LinePoint& p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

}  // namespace

StripLine::StripLine(std::vector<LinePoint> points, int32_t thickness)
    : points_(std::move(points)), thickness_(thickness) {
    for (std::size_t i = 0; i + 1 < points_.size(); ++i) {
        length_ += std::hypot(double(points_[i + 1].x) - points_[i].x,
                              double(points_[i + 1].y) - points_[i].y);
    }
}

int32_t StripLine::maxThickness(int32_t pictureWidth, int32_t pictureHeight) {
    // Samples across the line farther from it than the picture's diagonal lie beyond
    // the picture wherever the line is: they would only repeat its edge.
    const double diagonal =
        std::hypot(double(std::max(pictureWidth, 1)), double(std::max(pictureHeight, 1)));
    return int32_t(2 * std::ceil(diagonal) + 1);
}

void StripLine::trace(int32_t pictureWidth, int32_t pictureHeight) {
    checkFits(pictureWidth, pictureHeight);
    std::vector<double> starts;  // each segment's distance from the first point
    std::vector<double> lengths;
    double length = 0;
    for (std::size_t i = 0; i + 1 < points_.size(); ++i) {
        starts.push_back(length);
        lengths.push_back(std::hypot(double(points_[i + 1].x) - points_[i].x,
                                     double(points_[i + 1].y) - points_[i].y));
        length += lengths.back();
    }
    // One sample a pixel from the first point while short of the last, then the last.
    const int64_t samples = int64_t(std::ceil(length - kSameSample)) + 1;
    const int64_t taps = samples * thickness_;
    const int64_t bytes = taps * int64_t(sizeof(Tap));
    const std::string needs = "Out of system resources: the line's " + std::to_string(samples) +
                              " samples, " + std::to_string(thickness_) + " across each, need " +
                              std::to_string((bytes + (1 << 20) - 1) >> 20) +
                              " MiB of memory for their places";
    if (!memoryAvailableFor(std::size_t(bytes))) {
        throw EOutOfResources(needs + "; this machine has not that much free now.");
    }
    std::vector<Tap> traced;
    try {
        traced.reserve(std::size_t(taps));
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(needs + ".");
    }
    std::size_t segment = 0;
    for (int64_t i = 0; i < samples; ++i) {
        const double s = i + 1 < samples ? double(i) : length;
        // The segment the sample lies on; one of no length has no direction.
        while (segment + 1 < lengths.size() &&
               (lengths[segment] == 0 || s >= starts[segment] + lengths[segment])) {
            ++segment;
        }
        while (lengths[segment] == 0) {
            --segment;
        }
        const LinePoint& a = points_[segment];
        const LinePoint& b = points_[segment + 1];
        const double dx = (double(b.x) - a.x) / lengths[segment];
        const double dy = (double(b.y) - a.y) / lengths[segment];
        const double t = std::min(s - starts[segment], lengths[segment]);
        const double x = a.x + t * dx;
        const double y = a.y + t * dy;
        for (int32_t k = 0; k < thickness_; ++k) {
            // Across the line, centred on it: the normal (-dy, dx).
            const double o = k - (thickness_ - 1) / 2.0;
            traced.push_back(Tap{in256ths(x - o * dy), in256ths(y + o * dx)});
        }
    }
    taps_ = std::move(traced);
    samples_ = int32_t(samples);
}

void StripLine::checkFits(int32_t pictureWidth, int32_t pictureHeight) const {
    for (const LinePoint& p : points_) {
        if (p.x < 0 || p.y < 0 || p.x >= pictureWidth || p.y >= pictureHeight) {
            throw EConvertError("The line's point " + pointText(p) +
                                " is outside the picture, whose pixels are (0, 0) to (" +
                                std::to_string(pictureWidth - 1) + ", " +
                                std::to_string(pictureHeight - 1) + ").");
        }
    }
    if (length_ <= 0) {
        throw EConvertError("The line from " + pointText(points_.front()) +
                            " has no length: its points are all the same pixel.");
    }
    if (thickness_ < 1) {
        throw EConvertError("A line is at least 1 sample thick, not " + std::to_string(thickness_) +
                            ".");
    }
    const int32_t most = maxThickness(pictureWidth, pictureHeight);
    if (thickness_ > most) {
        throw EConvertError("A line through a picture of " + std::to_string(pictureWidth) + " x " +
                            std::to_string(pictureHeight) + " is at most " + std::to_string(most) +
                            " samples thick, not " + std::to_string(thickness_) +
                            ": farther out every sample lies beyond the picture.");
    }
}

StripLine::Columns StripLine::columns(int32_t pictureWidth) const {
    if (taps_.empty() || pictureWidth <= 0) {
        return {};
    }
    const auto [low, high] = std::minmax_element(
        taps_.begin(), taps_.end(), [](const Tap& a, const Tap& b) { return a.x < b.x; });
    // A tap between two columns blends both.
    const int32_t first = std::clamp(low->x >> 8, 0, pictureWidth - 1);
    const int32_t last = std::clamp((high->x + 255) >> 8, 0, pictureWidth - 1);
    return {first, last - first + 1};
}

std::vector<PictureTile> StripLine::tiles(int32_t pictureWidth, int32_t pictureHeight) const {
    std::set<std::pair<int, int>> seen;
    std::vector<PictureTile> found;
    if (pictureWidth <= 0 || pictureHeight <= 0) {
        return found;
    }
    for (const Tap& t : taps_) {
        const int32_t x = std::clamp(t.x, 0, (pictureWidth - 1) * 256);
        const int32_t y = std::clamp(t.y, 0, (pictureHeight - 1) * 256);
        // The pixel the tap lies on and those right of and below it.
        for (const int32_t px : {x >> 8, (x + 255) >> 8}) {
            for (const int32_t py : {y >> 8, (y + 255) >> 8}) {
                const std::pair<int, int> tile{px / kPictureTile, py / kPictureTile};
                if (seen.insert(tile).second) {
                    found.push_back(PictureTile{tile.first, tile.second});
                }
            }
        }
    }
    return found;
}

namespace {

// One channel of a tap: the four samples around it weighted by how near each is, in
// 65536ths, rounded to the nearest value. The sum of 16-bit samples stays below 2^32.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fx, uint32_t fy) {
    const uint32_t sum =
        (256 - fx) * (256 - fy) * a + fx * (256 - fy) * b + (256 - fx) * fy * c + fx * fy * d;
    return (sum + 32768) >> 16;
}

// The picture's samples by channel, 32-bit pixels (red, green, blue) or deep ones.
struct Eight {
    const PictureView& p;
    static constexpr uint32_t kTop = 0xFF;
    int channels() const { return 3; }
    uint32_t at(int32_t x, int32_t y, int c) const {
        const uint32_t v =
            p.pixels[std::size_t(y) * std::size_t(p.width) + std::size_t(x - p.left)];
        return (v >> (16 - 8 * c)) & 0xFF;
    }
    static void put(ResultImage& r, int32_t y, int64_t at, const uint32_t* v) {
        r.row(y)[at] = 0xFF000000u | v[0] << 16 | v[1] << 8 | v[2];
    }
};

// Deep samples, `N` a pixel: known to the compiler, which then unrolls the loops over
// the channels as it does for 32-bit pixels.
template <int N>
struct Deep {
    const PictureView& p;
    static constexpr uint32_t kTop = 0xFFFF;
    static constexpr int channels() { return N; }
    uint32_t at(int32_t x, int32_t y, int c) const {
        return p.samples[(std::size_t(y) * std::size_t(p.width) + std::size_t(x - p.left)) *
                             std::size_t(N) +
                         std::size_t(c)];
    }
    static void put(ResultImage& r, int32_t y, int64_t at, const uint32_t* v) {
        uint16_t* out = r.samples(y) + std::size_t(at) * std::size_t(N);
        for (int c = 0; c < N; ++c) {
            out[c] = uint16_t(v[c]);
        }
    }
};

}  // namespace

void StripLine::draw(const PictureView& picture, StripFold fold, ResultImage& result,
                     int64_t at) const {
    if (picture.width <= 0 || picture.height <= 0 || at < 0 || at >= result.width()) {
        return;
    }
    if (result.deep()) {
        if (picture.samples && picture.channels == result.deepChannels()) {
            if (picture.channels == 3) {
                drawFrom(Deep<3>{picture}, fold, result, at);
            } else if (picture.channels == 1) {
                drawFrom(Deep<1>{picture}, fold, result, at);
            }
        }
    } else if (picture.pixels) {
        drawFrom(Eight{picture}, fold, result, at);
    }
}

template <class Samples>
void StripLine::drawFrom(const Samples& samples, StripFold fold, ResultImage& result,
                         int64_t at) const {
    const PictureView& picture = samples.p;
    // Taps beyond the view's columns or rows take its edge.
    const int32_t left = picture.left * 256;
    const int32_t right = (picture.left + picture.width - 1) * 256;
    const int32_t bottom = (picture.height - 1) * 256;
    const int channels = samples.channels();
    const int32_t rows = std::min(samples_, result.height());
    const std::size_t n = std::size_t(thickness_);
    for (int32_t i = 0; i < rows; ++i) {
        uint64_t sum[3] = {0, 0, 0};
        uint32_t low[3] = {Samples::kTop, Samples::kTop, Samples::kTop};
        uint32_t high[3] = {0, 0, 0};
        for (std::size_t k = 0; k < n; ++k) {
            const Tap& t = taps_[std::size_t(i) * n + k];
            const int32_t x = std::clamp(t.x, left, right);
            const int32_t y = std::clamp(t.y, 0, bottom);
            const uint32_t fx = uint32_t(x & 255), fy = uint32_t(y & 255);
            const int32_t x0 = x >> 8, y0 = y >> 8;
            const int32_t x1 = fx ? x0 + 1 : x0, y1 = fy ? y0 + 1 : y0;
            for (int c = 0; c < channels; ++c) {
                const uint32_t v = blend(samples.at(x0, y0, c), samples.at(x1, y0, c),
                                         samples.at(x0, y1, c), samples.at(x1, y1, c), fx, fy);
                sum[c] += v;
                low[c] = std::min(low[c], v);
                high[c] = std::max(high[c], v);
            }
        }
        uint32_t out[3] = {0, 0, 0};
        for (int c = 0; c < channels; ++c) {
            out[c] = fold == StripFold::Max   ? high[c]
                     : fold == StripFold::Min ? low[c]
                                              : uint32_t((sum[c] + n / 2) / n);
        }
        samples.put(result, i, at, out);
    }
}

}  // namespace lumirack
