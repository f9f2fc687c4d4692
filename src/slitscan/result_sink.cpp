// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/result_sink.h"

#include <algorithm>

#include "base/errors.h"
#include "base/system_memory.h"
#include "slitscan/slit_scan.h"
#include "slitscan/strip_copy.h"
#include "slitscan/strip_cut.h"

namespace lumirack {

ResultSink::ResultSink(const CaptureOptions& options, int32_t sx) : o_(options), sx_(sx) {}

void ResultSink::begin(int64_t strips) {
    const auto [width, height] =
        StripCut{SlitAxis::Columns, sx_, o_.width, o_.stripHeight}.extent(strips);
    // The width is checked before it is narrowed to int32_t for the callback and the image.
    if (width > INT32_MAX) {
        throw EOutOfResources("Out of system resources");
    }
    if (o_.resultWidthChanged) {
        o_.resultWidthChanged(int32_t(width));
    }
    // Four bytes a pixel, as the 32-bit image made below takes.
    if (!memoryAvailableFor(std::size_t(width) * std::size_t(height) * 4)) {
        throw EOutOfResources("Out of system resources");
    }
    result_ = std::make_unique<ResultImage>(int32_t(width), o_.stripHeight);
}

void ResultSink::take(int64_t index, const PictureView& picture) {
    // Strip `index` lands at column index * width: with width 10, strip 3 fills columns 30 to 39.
    copyStrip(picture, sx_, o_.width, o_.stripHeight, *result_, index * o_.width);
}

}  // namespace lumirack
