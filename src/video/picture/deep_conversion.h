// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Converting decoded pictures to 16 bits a sample at their own size, for results
// that keep a camera's full depth: a source of more than 8 bits by swscale to 16-bit
// planar RGB (as FFmpeg's own gbrp16le, its chroma taken between columns too), or to
// 16-bit grey for a grey one, so that every bit it has stays (scaled to
// the 16-bit range); an 8-bit source as its 32-bit pixels are, each sample times
// 257, so that the deep result is exactly the 8-bit one widened.
//
// And to 8 bits a sample, so that both depths show one picture: a source of more
// than 8 bits as its 16-bit conversion, each sample rounded (a conversion of its own
// to 32-bit pixels would take chroma a pair of pixels across, not between columns,
// and round otherwise); an 8-bit one as its 32-bit pixels are.

#include <cstdint>
#include <vector>

#include "base/picture.h"
#include "video/picture/conversion.h"

namespace lumirack::engine {

// The samples a pixel of a picture of this format has at 16 bits: 1 for grey (with
// or without alpha), 3 for any other.
int deepChannelsOf(int format);

// The format a picture of `format` is converted to for `channels` samples a pixel at
// 16 bits: 16-bit planar RGB or grey, or 32-bit pixels that are widened.
int deepOutputOf(int format, int channels);
// The format its 8-bit picture is converted to: that of its 16-bit one, rounded, for
// a source of more than 8 bits; 32-bit pixels for any other.
int eightOutputOf(int format);

class DeepConversion {
public:
    // As FullSizeConversion::convert() (upright), to a deep view of `channels`
    // samples a pixel (a video's first picture says how many, and a later one of
    // another kind is converted to as many).
    PictureView convert(const Planes& planes, int rotation, int from, int to, int channels);
    // The same columns at 8 bits, in 32-bit pixels (FullSizeConversion::convert(),
    // upright).
    PictureView convertEight(const Planes& planes, int rotation, int from, int to);

private:
    FullSizeConversion rgb_{AV_PIX_FMT_GBRP16};
    FullSizeConversion grey_{AV_PIX_FMT_GRAY16};
    FullSizeConversion eight_;
    std::vector<uint16_t> widened_;
    std::vector<uint32_t> rounded_;
};

}  // namespace lumirack::engine
