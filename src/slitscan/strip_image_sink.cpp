// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/strip_image_sink.h"

#include <climits>

#include "base/errors.h"
#include "base/system_memory.h"

namespace lumirack {

void StripImageSink::begin(int64_t strips) {
    const auto [width, height] = cut_.extent(strips);
    if (width > INT32_MAX || height > INT32_MAX ||
        !memoryAvailableFor(std::size_t(width) * std::size_t(height) * 4)) {
        throw EOutOfResources("Out of system resources");
    }
    result_ = std::make_unique<ResultImage>(int32_t(width), int32_t(height));
}

void StripImageSink::take(int64_t index, const PictureView& picture) {
    if (cut_.fold != StripFold::None) {
        foldStrip(picture, cut_, *result_, index * cut_.step());
    } else if (cut_.axis == SlitAxis::Columns) {
        copyStrip(picture, cut_.position, cut_.width, cut_.across, *result_, index * cut_.width);
    } else {
        copyRows(picture, cut_.position, cut_.width, cut_.across, *result_, index * cut_.width);
    }
}

}  // namespace lumirack
