// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A line through the picture, straight or bent at its points, as a strip: sampled
// one pixel apart along its length, each sample blended from the four pixels around
// it, and made thick by samples one pixel apart across it, folded into one. The
// places of the samples are worked out once a run, in 256ths of a pixel, so that
// every strip costs only the blending: once the line is known to fit the picture,
// for a line of huge points or thickness would take all the memory there is.

#include <cstdint>
#include <vector>

#include "base/picture.h"
#include "slitscan/result_image.h"
#include "slitscan/strip_cut.h"

namespace lumirack {

// A point of a line: the centre of pixel (x, y) of the upright picture.
struct LinePoint {
    int32_t x = 0;
    int32_t y = 0;
};

class StripLine {
public:
    // The line through `points` (two or more), `thickness` samples across it; no
    // sample is placed until trace().
    StripLine(std::vector<LinePoint> points, int32_t thickness);

    // Places the samples for pictures of that size, once checkFits() passes. Throws
    // as checkFits() does, and EOutOfResources when their places cannot be had.
    void trace(int32_t pictureWidth, int32_t pictureHeight);

    const std::vector<LinePoint>& points() const { return points_; }
    int32_t thickness() const { return thickness_; }
    double length() const { return length_; }
    // Samples along the line, once traced: one a pixel from the first point, and the
    // last point.
    int32_t samples() const { return samples_; }

    // Throws EConvertError, before any step, for a point outside a picture of that
    // size, a line of no length, or one of no thickness or thicker than
    // maxThickness().
    void checkFits(int32_t pictureWidth, int32_t pictureHeight) const;
    // The thickest line whose samples across can still reach a picture of that size.
    static int32_t maxThickness(int32_t pictureWidth, int32_t pictureHeight);
    // The picture's columns the samples reach, for pictures that wide: first, count.
    struct Columns {
        int32_t first = 0;
        int32_t count = 0;
    };
    Columns columns(int32_t pictureWidth) const;
    // The squares of a picture of that size whose pixels the samples blend (those
    // beyond it taking its edge's).
    std::vector<PictureTile> tiles(int32_t pictureWidth, int32_t pictureHeight) const;

    // Draws the line's samples from `picture` (which must hold every column
    // columns() names, or the whole picture) into column `at` of `result`, rows 0 ..
    // samples() - 1, folding each sample's thickness by `fold` (a single sample as
    // it is). Samples across a thick line that fall beyond the picture take its
    // edge. A deep result takes a deep picture of its channels. Without such pixels,
    // the result stays as it is.
    void draw(const PictureView& picture, StripFold fold, ResultImage& result, int64_t at) const;

    // Where a sample's taps lie, in 256ths of a pixel: thickness() of them a sample,
    // sample after sample (none before trace()).
    struct Tap {
        int32_t x = 0;
        int32_t y = 0;
    };
    const std::vector<Tap>& taps() const { return taps_; }

private:
    template <class Samples>
    void drawFrom(const Samples& samples, StripFold fold, ResultImage& result, int64_t at) const;

    std::vector<LinePoint> points_;
    int32_t thickness_;
    double length_ = 0;
    int32_t samples_ = 0;
    std::vector<Tap> taps_;
};

}  // namespace lumirack
