// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The slit-scan result: a 32-bit image (one uint32_t per pixel, 0xAARRGGBB with
// alpha always 0xFF), stored top row first with no padding between rows; or a deep
// one, of 16-bit samples (red, green, blue, or grey alone) a pixel, laid out alike.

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
    // All white, of 16-bit samples, `deepChannels` (3: red, green, blue; 1: grey) a
    // pixel; 0 makes the 32-bit image.
    ResultImage(int32_t width, int32_t height, int32_t deepChannels);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    // 0 for 32-bit pixels, else the 16-bit samples a pixel.
    int32_t deepChannels() const { return deepChannels_; }
    bool deep() const { return deepChannels_ > 0; }
    std::size_t bytesPerPixel() const { return deep() ? std::size_t(deepChannels_) * 2 : 4; }
    std::size_t byteCount() const {
        return std::size_t(width_) * std::size_t(height_) * bytesPerPixel();
    }

    uint32_t* row(int32_t y) { return pixels_.get() + std::size_t(y) * std::size_t(width_); }
    const uint32_t* row(int32_t y) const {
        return pixels_.get() + std::size_t(y) * std::size_t(width_);
    }
    uint32_t* data() { return pixels_.get(); }
    const uint32_t* data() const { return pixels_.get(); }
    // Row y of a deep image's samples.
    uint16_t* samples(int32_t y) {
        return reinterpret_cast<uint16_t*>(pixels_.get()) +
               std::size_t(y) * std::size_t(width_) * std::size_t(deepChannels_);
    }
    const uint16_t* samples(int32_t y) const {
        return reinterpret_cast<const uint16_t*>(pixels_.get()) +
               std::size_t(y) * std::size_t(width_) * std::size_t(deepChannels_);
    }

    static constexpr uint32_t kWhite = 0xFFFFFFFFu;

    // Where each strip came from; filled in by the run that made the image.
    StripRecord& record() { return record_; }
    const StripRecord& record() const { return record_; }

    // Whether bands were drawn beside the strips (the sound, a time scale): the
    // writers mark such an image's file, which is no longer the strips alone.
    bool bands() const { return bands_; }
    void markBands() { bands_ = true; }

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t deepChannels_ = 0;
    struct Free {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint32_t, Free> pixels_;
    StripRecord record_;
    bool bands_ = false;
};

}  // namespace lumirack
