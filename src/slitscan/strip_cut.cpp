// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/strip_cut.h"

#include <algorithm>
#include <string>

#include "base/errors.h"

namespace lumirack {

int32_t StripCut::step() const {
    if (width <= 0) {
        return 0;
    }
    return fold == StripFold::None ? width : 1;
}

ImageExtent StripCut::extent(int64_t strips) const {
    const int64_t along = int64_t(step()) * strips;
    const int64_t beside = int64_t(std::max(across, 0)) + std::max(band, 0);
    return axis == SlitAxis::Columns ? ImageExtent{along, beside} : ImageExtent{beside, along};
}

void StripCut::checkFits(int32_t pictureWidth, int32_t pictureHeight) const {
    const bool columns = axis == SlitAxis::Columns;
    const int32_t size = columns ? pictureWidth : pictureHeight;
    if (position < 0 || int64_t(position) + std::max(width, 1) > size) {
        const std::string unit = columns ? "column" : "row";
        throw EConvertError("A strip of " + std::to_string(width) + " " + unit + "s from " + unit +
                            " " + std::to_string(position) +
                            " does not fit in the picture, whose " + unit + "s are 0 to " +
                            std::to_string(size - 1) + ".");
    }
}

}  // namespace lumirack
