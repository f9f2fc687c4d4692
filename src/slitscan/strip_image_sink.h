// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A result image cut from a run's strips along either axis: columns of the picture
// laid left to right (the window's result), or rows of it stacked top to bottom, so
// that time runs down the image. Room may be kept beside the time axis (below the
// columns, right of the rows) for a scale drawn after the run; it stays white.

#include <cstdint>
#include <memory>

#include "slitscan/result_image.h"
#include "slitscan/strip_cut.h"
#include "slitscan/strip_sink.h"

namespace lumirack {

class StripImageSink : public StripSink {
public:
    explicit StripImageSink(const StripCut& cut) : cut_(cut) {}

    // Makes the white result: w x strips wide and across + band tall for columns, across + band
    // wide and w x strips tall for rows. Throws EOutOfResources when it cannot be had.
    void begin(int64_t strips) override;
    void take(int64_t index, const PictureView& picture) override;

    std::unique_ptr<ResultImage> result() { return std::move(result_); }

private:
    StripCut cut_;
    std::unique_ptr<ResultImage> result_;
};

// Copies rows sy .. sy + w - 1 of the picture, columns 0 .. across - 1, to rows y ..
// of the result; what lies outside the picture (or the columns the view holds) or
// the result stays as it is (white).
void copyRows(const PictureView& picture, int32_t sy, int32_t w, int32_t across,
              ResultImage& result, int64_t y);

}  // namespace lumirack
