// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/strip_copy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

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

// One pixel of a folded strip, channel by channel: a sum wide enough for any
// strip the cut allows, or the extreme so far.
struct Folded {
    uint64_t red = 0;
    uint64_t green = 0;
    uint64_t blue = 0;
};

Folded startOf(StripFold fold) {
    const uint64_t start = fold == StripFold::Min ? 0xFF : 0;
    return {start, start, start};
}

void add(Folded& f, StripFold fold, uint32_t pixel) {
    const uint64_t r = (pixel >> 16) & 0xFF;
    const uint64_t g = (pixel >> 8) & 0xFF;
    const uint64_t b = pixel & 0xFF;
    switch (fold) {
        case StripFold::Max:
            f.red = std::max(f.red, r);
            f.green = std::max(f.green, g);
            f.blue = std::max(f.blue, b);
            return;
        case StripFold::Min:
            f.red = std::min(f.red, r);
            f.green = std::min(f.green, g);
            f.blue = std::min(f.blue, b);
            return;
        case StripFold::Mean:
        case StripFold::None:
            f.red += r;
            f.green += g;
            f.blue += b;
            return;
    }
}

uint32_t pixelOf(const Folded& f, StripFold fold, uint64_t count) {
    Folded p = f;
    if (fold == StripFold::Mean || fold == StripFold::None) {
        p = {(f.red + count / 2) / count, (f.green + count / 2) / count,
             (f.blue + count / 2) / count};
    }
    return 0xFF000000u | uint32_t(p.red) << 16 | uint32_t(p.green) << 8 | uint32_t(p.blue);
}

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
            const uint32_t* source = picture.pixels + std::size_t(y) * std::size_t(picture.width);
            Folded f = startOf(fold);
            for (int64_t c = from; c < to; ++c) {
                add(f, fold, source[c - picture.left]);
            }
            result.row(y)[at] = pixelOf(f, fold, uint64_t(to - from));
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
    std::vector<Folded> folded(std::size_t(last - first), startOf(fold));
    for (int64_t r = from; r < to; ++r) {
        const uint32_t* source = picture.pixels + std::size_t(r) * std::size_t(picture.width) +
                                 std::size_t(first - picture.left);
        for (std::size_t x = 0; x < folded.size(); ++x) {
            add(folded[x], fold, source[x]);
        }
    }
    uint32_t* target = result.row(int32_t(at)) + first;
    for (std::size_t x = 0; x < folded.size(); ++x) {
        target[x] = pixelOf(folded[x], fold, uint64_t(to - from));
    }
}

void drawStrip(const PictureView& picture, const StripCut& cut, int64_t index, int64_t strips,
               ResultImage& result, int64_t at) {
    if (cut.line) {
        cut.line->draw(picture, cut.fold, result, at);
        return;
    }
    const StripCut c = cut.at(index, strips);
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
