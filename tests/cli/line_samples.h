// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The samples of a line through a picture, worked out plainly for the tests that
// check the scanner's --line: a pixel apart along it from its first point, the last
// point included, each blended from the four pixels around it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace scantest {

struct Point {
    double x, y;
};

// One channel of a w x h picture (`c(x, y)`, 8 or 16 bits) at (x, y), blended from
// its four pixels by how near each is, the place taken in 256ths of a pixel and the
// blend in 65536ths, clamped to the picture's edge.
template <class Channel>
uint32_t bilinear(int w, int h, double x, double y, const Channel& c) {
    const long X = std::clamp(std::lround(x * 256), 0L, long(w - 1) * 256);
    const long Y = std::clamp(std::lround(y * 256), 0L, long(h - 1) * 256);
    const int x0 = int(X / 256), y0 = int(Y / 256);
    const uint64_t fx = uint64_t(X % 256), fy = uint64_t(Y % 256);
    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const uint64_t sum = (256 - fx) * (256 - fy) * c(x0, y0) + fx * (256 - fy) * c(x1, y0) +
                         (256 - fx) * fy * c(x0, y1) + fx * fy * c(x1, y1);
    return uint32_t((sum + 32768) / 65536);
}

// The samples of a polyline, walked from its first point a pixel at a time, and
// the last point; each with the direction of the segment it lies on.
struct Sample {
    Point at;
    Point direction;
};

inline std::vector<Sample> walk(const std::vector<Point>& points) {
    std::vector<Sample> samples;
    double total = 0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        total += std::hypot(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y);
    }
    Point lastDirection{0, 0};
    double s = 0;  // the distance of the next sample
    double before = 0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Point a = points[i], b = points[i + 1];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        if (length == 0) {
            continue;
        }
        const Point d{(b.x - a.x) / length, (b.y - a.y) / length};
        lastDirection = d;
        const bool last = i + 2 == points.size();
        while (s < before + length && s < total - 1e-6 && (last || s < before + length)) {
            const double t = s - before;
            samples.push_back({{a.x + t * d.x, a.y + t * d.y}, d});
            s += 1;
        }
        before += length;
    }
    samples.push_back({points.back(), lastDirection});
    return samples;
}

}  // namespace scantest
