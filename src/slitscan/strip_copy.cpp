// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/strip_copy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "base/wide_vectors.h"
#include "slitscan/deep_strip.h"
#include "slitscan/strip_line.h"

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

namespace {

// A fold runs channel by channel over plain 32-bit counters, in loops the compiler
// can turn into vector code: a barcode folds every pixel of every picture, and a
// fold that went pixel by pixel through a switch cost more than the decode. A run of
// pixels longer than this is folded in pieces, so that no sum of 8-bit samples can
// overflow its 32 bits.
constexpr int64_t kPiece = int64_t(1) << 24;

uint32_t red(uint32_t p) {
    return (p >> 16) & 0xFF;
}
uint32_t green(uint32_t p) {
    return (p >> 8) & 0xFF;
}
uint32_t blue(uint32_t p) {
    return p & 0xFF;
}

uint32_t pixel(uint64_t r, uint64_t g, uint64_t b) {
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// The mean of each channel, rounded to nearest.
uint32_t meanPixel(uint64_t r, uint64_t g, uint64_t b, uint64_t count) {
    return pixel((r + count / 2) / count, (g + count / 2) / count, (b + count / 2) / count);
}

// The n pixels of one row folded into one.
LUMIRACK_WIDE_VECTORS uint32_t foldRun(const uint32_t* p, int64_t n, StripFold fold) {
    if (fold == StripFold::Max || fold == StripFold::Min) {
        const bool max = fold == StripFold::Max;
        uint32_t r = max ? 0 : 0xFF;
        uint32_t g = r;
        uint32_t b = r;
        if (max) {
            for (int64_t i = 0; i < n; ++i) {
                r = std::max(r, red(p[i]));
                g = std::max(g, green(p[i]));
                b = std::max(b, blue(p[i]));
            }
        } else {
            for (int64_t i = 0; i < n; ++i) {
                r = std::min(r, red(p[i]));
                g = std::min(g, green(p[i]));
                b = std::min(b, blue(p[i]));
            }
        }
        return pixel(r, g, b);
    }
    uint64_t r = 0;
    uint64_t g = 0;
    uint64_t b = 0;
    for (int64_t at = 0; at < n; at += kPiece) {
        const int64_t end = std::min(n, at + kPiece);
        uint32_t pr = 0;
        uint32_t pg = 0;
        uint32_t pb = 0;
        for (int64_t i = at; i < end; ++i) {
            pr += red(p[i]);
            pg += green(p[i]);
            pb += blue(p[i]);
        }
        r += pr;
        g += pg;
        b += pb;
    }
    return meanPixel(r, g, b, uint64_t(n));
}

// One row of n pixels added to each column's sums (or extremes) so far.
LUMIRACK_WIDE_VECTORS void addRow(const uint32_t* p, std::size_t n, StripFold fold, uint32_t* r,
                                  uint32_t* g, uint32_t* b) {
    if (fold == StripFold::Max) {
        for (std::size_t x = 0; x < n; ++x) {
            r[x] = std::max(r[x], red(p[x]));
            g[x] = std::max(g[x], green(p[x]));
            b[x] = std::max(b[x], blue(p[x]));
        }
    } else if (fold == StripFold::Min) {
        for (std::size_t x = 0; x < n; ++x) {
            r[x] = std::min(r[x], red(p[x]));
            g[x] = std::min(g[x], green(p[x]));
            b[x] = std::min(b[x], blue(p[x]));
        }
    } else {
        for (std::size_t x = 0; x < n; ++x) {
            r[x] += red(p[x]);
            g[x] += green(p[x]);
            b[x] += blue(p[x]);
        }
    }
}

// Rows of n pixels folded column by column into one row.
class RowFold {
public:
    RowFold(std::size_t n, StripFold fold) : fold_(fold), n_(n) {
        const uint32_t start = fold == StripFold::Min ? 0xFF : 0;
        for (auto* c : {&r_, &g_, &b_}) {
            c->assign(n, start);
        }
        if (!extreme()) {
            for (auto* c : {&wr_, &wg_, &wb_}) {
                c->assign(n, 0);
            }
        }
    }

    void add(const uint32_t* p) {
        addRow(p, n_, fold_, r_.data(), g_.data(), b_.data());
        if (!extreme() && ++rows_ == kPiece) {
            carry();
        }
    }

    void writeTo(uint32_t* target, uint64_t count) {
        if (extreme()) {
            for (std::size_t x = 0; x < n_; ++x) {
                target[x] = pixel(r_[x], g_[x], b_[x]);
            }
            return;
        }
        carry();
        for (std::size_t x = 0; x < n_; ++x) {
            target[x] = meanPixel(wr_[x], wg_[x], wb_[x], count);
        }
    }

private:
    bool extreme() const { return fold_ == StripFold::Max || fold_ == StripFold::Min; }

    // The 32-bit sums moved into the wide ones before they could overflow.
    void carry() {
        for (std::size_t x = 0; x < n_; ++x) {
            wr_[x] += std::exchange(r_[x], 0);
            wg_[x] += std::exchange(g_[x], 0);
            wb_[x] += std::exchange(b_[x], 0);
        }
        rows_ = 0;
    }

    StripFold fold_;
    std::size_t n_;
    int64_t rows_ = 0;
    std::vector<uint32_t> r_, g_, b_;
    std::vector<uint64_t> wr_, wg_, wb_;
};

}  // namespace

void foldStrip(const PictureView& picture, const StripCut& cut, ResultImage& result, int64_t at) {
    if (!picture.pixels || cut.width <= 0) {
        return;
    }
    const StripFold fold = cut.fold;
    const int64_t start = cut.position;
    const int64_t end = start + cut.width;
    if (cut.axis == SlitAxis::Columns) {
        // The strip's columns the view holds, folded row by row into column `at`.
        const int64_t from = std::max<int64_t>(picture.left, start);
        const int64_t to = std::min<int64_t>(int64_t(picture.left) + picture.width, end);
        const int32_t rows = std::min({cut.across, picture.height, result.height()});
        if (from >= to || rows <= 0 || at < 0 || at >= result.width()) {
            return;
        }
        for (int32_t y = 0; y < rows; ++y) {
            const uint32_t* source = picture.pixels + std::size_t(y) * std::size_t(picture.width) +
                                     std::size_t(from - picture.left);
            result.row(y)[at] = foldRun(source, to - from, fold);
        }
        return;
    }
    // The strip's rows the picture holds, folded column by column into row `at`,
    // a whole row at a time to read the picture in its own order.
    const int64_t from = std::max<int64_t>(0, start);
    const int64_t to = std::min<int64_t>(picture.height, end);
    const int64_t first = std::max<int64_t>(picture.left, 0);
    const int64_t last = std::min<int64_t>(
        {int64_t(picture.left) + picture.width, cut.across, int64_t(result.width())});
    if (from >= to || first >= last || at < 0 || at >= result.height()) {
        return;
    }
    RowFold folded(std::size_t(last - first), fold);
    for (int64_t r = from; r < to; ++r) {
        folded.add(picture.pixels + std::size_t(r) * std::size_t(picture.width) +
                   std::size_t(first - picture.left));
    }
    folded.writeTo(result.row(int32_t(at)) + first, uint64_t(to - from));
}

void drawStrip(const PictureView& picture, const StripCut& cut, int64_t index, int64_t strips,
               ResultImage& result, int64_t at) {
    if (cut.line) {
        cut.line->draw(picture, cut.fold, result, at);
        return;
    }
    const StripCut c = cut.at(index, strips);
    if (picture.folded) {
        // Folded already: its one column is the strip's place.
        StripCut one = c;
        one.width = 1;
        one.fold = StripFold::None;
        if (result.deep()) {
            drawDeepSlit(picture, one, result, at);
        } else {
            copyStrip(picture, c.position, 1, c.across, result, at);
        }
        return;
    }
    if (result.deep()) {
        drawDeepSlit(picture, c, result, at);
    } else if (c.fold != StripFold::None) {
        foldStrip(picture, c, result, at);
    } else if (c.axis == SlitAxis::Columns) {
        copyStrip(picture, c.position, c.width, c.across, result, at);
    } else {
        copyRows(picture, c.position, c.width, c.across, result, at);
    }
}

bool fillsStrip(const PictureView& picture, const StripCut& cut, int64_t index, int64_t strips) {
    if (!picture.pixels && !picture.samples) {
        return false;
    }
    if (cut.line) {
        // Every sample takes the pixels nearest it in whatever the picture holds.
        return picture.width > 0 && picture.height > 0;
    }
    if (picture.folded) {
        return picture.height >= cut.across;
    }
    const int32_t position = cut.positionAt(index, strips);
    const int32_t w = cut.width;
    return cut.axis == SlitAxis::Columns
               ? picture.left <= position &&
                     int64_t(picture.left) + picture.width >= int64_t(position) + w &&
                     picture.height >= cut.across
               : position >= 0 && int64_t(position) + w <= picture.height && picture.left <= 0 &&
                     int64_t(picture.left) + picture.width >= cut.across;
}

}  // namespace lumirack
