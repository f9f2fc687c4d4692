// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Strips of 16 bits a sample: a deep picture's columns or rows copied, or folded
// into one column (row), into a deep result, as strip_copy.h does with 32-bit
// pixels. Every channel is folded on its own; the mean rounded to the nearest value.

#include <cstdint>

#include "base/picture.h"
#include "slitscan/result_image.h"
#include "slitscan/strip_cut.h"

namespace lumirack {

// The strip of a slit standing at its position (StripCut::at()), not a line, from a
// deep picture into place `at` along a deep result's time axis. Whatever lies outside
// the picture (or the columns the view holds) or the result stays as it is; so does
// all of it for a picture that is not deep with the result's channels.
void drawDeepSlit(const PictureView& picture, const StripCut& cut, ResultImage& result, int64_t at);

// One fold of 16-bit samples, channel by channel: the sum so far, or the extreme.
class DeepFold {
public:
    DeepFold(StripFold fold, int channels);
    void add(const uint16_t* pixel);
    // The folded pixel of the samples added, into `out`; starts again.
    void take(uint16_t* out);

private:
    StripFold fold_;
    int channels_;
    uint64_t count_ = 0;
    uint64_t values_[3] = {};
};

}  // namespace lumirack
