// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/strip_cut.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/errors.h"
#include "slitscan/strip_line.h"

namespace lumirack {

// A strip of no width (or a negative one) takes no room along the time axis, so extent() gives a
// result of zero width there.
int32_t StripCut::step() const {
    if (width <= 0) {
        return 0;
    }
    return fold == StripFold::None ? width : 1;
}

ImageExtent StripCut::extent(int64_t strips) const {
    // Worked in 64 bits: a width of 10 over 300,000,000 strips is 3,000,000,000 pixels, more than
    // int32_t holds.
    const int64_t along = int64_t(step()) * strips;
    const int64_t beside = int64_t(std::max(across, 0)) + std::max(band, 0);
    return axis == SlitAxis::Columns ? ImageExtent{along, beside} : ImageExtent{beside, along};
}

void StripCut::checkFits(int32_t pictureWidth, int32_t pictureHeight) const {
    if (line) {
        line->checkFits(pictureWidth, pictureHeight);
        return;
    }
    const bool columns = axis == SlitAxis::Columns;
    const int32_t size = columns ? pictureWidth : pictureHeight;
    // A moving slit passes every position between its ends.
    for (const int32_t p : {position, endPosition.value_or(position)}) {
        checkPositionFits(p, size, columns);
    }
}

void StripCut::checkPositionFits(int32_t p, int32_t size, bool columns) const {
    // max(width, 1) keeps a width-0 strip needing one column or row, and the 64-bit sum cannot
    // overflow near INT32_MAX.
    if (p < 0 || int64_t(p) + std::max(width, 1) > size) {
        const std::string unit = columns ? "column" : "row";
        throw EConvertError("A strip of " + std::to_string(width) + " " + unit + "s from " + unit +
                            " " + std::to_string(p) + " does not fit in the picture, whose " +
                            unit + "s are 0 to " + std::to_string(size - 1) + ".");
    }
}

int32_t StripCut::positionAt(int64_t index, int64_t strips) const {
    // One strip, or no end, stands at `position`; this also keeps strips - 1 from being zero
    // below.
    if (!endPosition || strips <= 1) {
        return position;
    }
    // From 0 to 100 over 5 strips, strip 2 moves 100 × 2 / 4 = 50; llround takes halves away from
    // zero.
    const double moved =
        double(int64_t(*endPosition) - position) * double(index) / double(strips - 1);
    return int32_t(position + std::llround(moved));
}

StripCut StripCut::at(int64_t index, int64_t strips) const {
    StripCut c = *this;
    c.position = positionAt(index, strips);
    // The copy stands still, so its lowest(), highest() and checkFits() see only this one
    // position.
    c.endPosition.reset();
    return c;
}

int32_t StripCut::lowest() const {
    return std::min(position, endPosition.value_or(position));
}

int32_t StripCut::highest() const {
    return std::max(position, endPosition.value_or(position));
}

}  // namespace lumirack
