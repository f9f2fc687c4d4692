// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/strip_image_sink.h"

#include <climits>

#include "base/errors.h"
#include "base/system_memory.h"

namespace lumirack {

void StripImageSink::begin(int64_t strips) {
    const auto [width, height] = cut_.extent(strips);
    // Each pixel takes 2 bytes per deep channel (3 channels: 6) or 4 bytes for 32-bit pixels; a
    // side beyond INT32_MAX is refused, since ResultImage takes int32_t sizes.
    if (width > INT32_MAX || height > INT32_MAX ||
        !memoryAvailableFor(std::size_t(width) * std::size_t(height) *
                            (cut_.deepChannels > 0 ? std::size_t(cut_.deepChannels) * 2 : 4))) {
        throw EOutOfResources("Out of system resources");
    }
    result_ = std::make_unique<ResultImage>(int32_t(width), int32_t(height), cut_.deepChannels);
    strips_ = strips;
}

void StripImageSink::take(int64_t index, const PictureView& picture) {
    // A strip's place is index × step(): with width 10 unfolded, strip 3 starts at 30; folded, at
    // 3.
    drawStrip(picture, cut_, index, strips_, *result_, index * cut_.step());
}

}  // namespace lumirack
