// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A result image cut from a run's strips along either axis: columns of the picture
// laid left to right (the window's result), or rows of it stacked top to bottom, so
// that time runs down the image. Room may be kept beside the time axis (below the
// columns, right of the rows) for a scale drawn after the run; it stays white.

#include <cstdint>
#include <memory>

#include "slitscan/result_image.h"
#include "slitscan/strip_copy.h"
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
    int64_t strips_ = 0;  // as planned: a moving slit's path spans them
};

}  // namespace lumirack
