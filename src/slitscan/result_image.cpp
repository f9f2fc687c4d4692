// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/result_image.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/errors.h"

namespace lumirack {

ResultImage::ResultImage(int32_t width, int32_t height) : ResultImage(width, height, 0) {}

ResultImage::ResultImage(int32_t width, int32_t height, int32_t deepChannels)
    : deepChannels_(deepChannels) {
    if (width < 0 || height < 0 || deepChannels < 0) {
        throw EOutOfResources("Out of system resources");
    }
    const std::size_t count = std::size_t(width) * std::size_t(height);
    if (count > 0) {
        // A long run's result is hundreds of megabytes, touched once by the white
        // fill: in huge pages that costs a fault per 2 MiB instead of per 4 KiB.
        constexpr std::size_t kHuge = std::size_t(2) << 20;
        const std::size_t bytes = count * bytesPerPixel();
        void* memory = bytes >= 8 * kHuge
                           ? std::aligned_alloc(kHuge, (bytes + kHuge - 1) / kHuge * kHuge)
                           : std::malloc(bytes);
        if (!memory) {
            throw EOutOfResources("Out of system resources");
        }
        pixels_.reset(static_cast<uint32_t*>(memory));
        if (bytes >= 8 * kHuge) {
            madvise(memory, (bytes + kHuge - 1) / kHuge * kHuge, MADV_HUGEPAGE);
        }
        // White either way: 0xFFFFFFFF, or 0xFFFF in every sample.
        std::memset(pixels_.get(), 0xFF, bytes);
    }
    width_ = width;
    height_ = height;
}

}  // namespace lumirack
