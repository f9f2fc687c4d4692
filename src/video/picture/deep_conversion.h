// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Converting decoded pictures to 16 bits a sample at their own size, for results
// that keep a camera's full depth: a source of more than 8 bits by swscale to 16-bit
// planar RGB (as FFmpeg's own gbrp16le, its chroma taken between columns too), or to
// 16-bit grey for a grey one, so that every bit it has stays (scaled to
// the 16-bit range); an 8-bit source as its 32-bit pixels are, each sample times
// 257, so that the deep result is exactly the 8-bit one widened.

#include <cstdint>
#include <vector>

#include "base/picture.h"
#include "video/picture/conversion.h"

namespace lumirack::engine {

// The samples a pixel of a picture of this format has at 16 bits: 1 for grey (with
// or without alpha), 3 for any other.
int deepChannelsOf(int format);

class DeepConversion {
public:
    // As FullSizeConversion::convert() (upright), to a deep view of `channels`
    // samples a pixel (a video's first picture says how many, and a later one of
    // another kind is converted to as many).
    PictureView convert(const Planes& planes, int rotation, int from, int to, int channels);

private:
    // Chroma by the bicubic filter, as FFmpeg's own program converts a deep picture
    // (its 8-bit conversions take no filter at the picture's size).
    FullSizeConversion rgb_{AV_PIX_FMT_GBRP16, SWS_BICUBIC};
    FullSizeConversion grey_{AV_PIX_FMT_GRAY16, SWS_BICUBIC};
    FullSizeConversion eight_;
    std::vector<uint16_t> widened_;
};

}  // namespace lumirack::engine
