// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The slit-scan result: a 32-bit image (one uint32_t per pixel, 0xAARRGGBB with
// alpha always 0xFF), stored top row first with no padding between rows.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "slitscan/strip_record.h"

namespace lumirack {

class ResultImage {
public:
    ResultImage() = default;
    // All white. Throws EOutOfResources when the pixels cannot be had.
    ResultImage(int32_t width, int32_t height);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    std::size_t byteCount() const { return std::size_t(width_) * std::size_t(height_) * 4; }

    uint32_t* row(int32_t y) { return pixels_.get() + std::size_t(y) * std::size_t(width_); }
    const uint32_t* row(int32_t y) const {
        return pixels_.get() + std::size_t(y) * std::size_t(width_);
    }
    uint32_t* data() { return pixels_.get(); }
    const uint32_t* data() const { return pixels_.get(); }

    static constexpr uint32_t kWhite = 0xFFFFFFFFu;

    // Where each strip came from; filled in by the run that made the image.
    StripRecord& record() { return record_; }
    const StripRecord& record() const { return record_; }

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    struct Free {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint32_t, Free> pixels_;
    StripRecord record_;
};

}  // namespace lumirack
