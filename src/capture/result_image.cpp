// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/result_image.h"

#include <cstring>
#include <new>

#include "common/errors.h"

namespace lumirack {

ResultImage::ResultImage(int32_t width, int32_t height) {
    // A negative size is reported the same way as an allocation that fails.
    if (width < 0 || height < 0) {
        throw EOutOfResources("Out of system resources");
    }
    const std::size_t count = std::size_t(width) * std::size_t(height);
    if (count > 0) {
        // The nothrow form turns a failed allocation into EOutOfResources instead of
        // std::bad_alloc.
        pixels_.reset(new (std::nothrow) uint32_t[count]);
        if (!pixels_) {
            throw EOutOfResources("Out of system resources");
        }
        // Every byte 0xFF makes each pixel 0xFFFFFFFF, so columns that no strip reaches stay
        // white.
        std::memset(pixels_.get(), 0xFF, count * sizeof(uint32_t));
    }
    // The sizes are set only after the pixels exist; for a zero count, `pixels_` stays empty.
    width_ = width;
    height_ = height;
}

}  // namespace lumirack
