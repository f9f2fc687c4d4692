// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a keyframe of H.264 or HEVC is a clean start: decoding begun at it gives
// it and every picture shown after it whole. Containers mark more than that as
// keyframes: an H.264 I picture that is no IDR picture (later pictures may refer to
// pictures before it), a recovery point that only heals over the pictures after it
// (intra refresh). Its coded header says which it is.

#include <cstdint>

#include "video/engine/ffmpeg_raii.h"

namespace lumirack::engine {

class CleanStarts {
public:
    explicit CleanStarts(const AVCodecParameters* par);

    // False when the packet's picture is known not to be a clean start; true for
    // a clean one, for other codecs, and where the packet's units cannot be read.
    bool cleanStart(const uint8_t* data, int size) const;

private:
    enum class Codec { Other, H264, Hevc };
    Codec codec_ = Codec::Other;
    // The bytes before each unit that give its length (MP4's framing), or 0 for
    // start codes (a transport stream's).
    int lengthBytes_ = 0;
};

}  // namespace lumirack::engine
