// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What each strip of a result was taken from: the timeline frame on show when it
// was copied, and whether that was the same coded picture as the strip before (an
// empty AVI chunk or a frame that could not be decoded shows the last one again).
// It lets the result lead back into the video and says which columns are real
// pictures.

#include <cstdint>
#include <vector>

namespace lumirack {

struct StripFrame {
    int32_t frame = 0;
    bool repeat = false;
};

struct StripRecord {
    int32_t stripWidth = 0;  // the slit width of the run; strip i starts at i * stripWidth
    double frameRate = 0;    // the timeline's rate, frames per second
    uint64_t video = 0;      // the player's videoSerial() during the run
    std::vector<StripFrame> strips;
    // A moving slit's position at each strip (the slit's first column or row in the
    // picture); empty for a slit that stands still.
    std::vector<int32_t> slits;

    // The frame's time in seconds at the timeline's rate (0 without a rate).
    double seconds(int32_t frame) const { return frameRate > 0 ? frame / frameRate : 0.0; }
    // The strip that covers column x of the result, or -1 outside every strip.
    int32_t stripAt(int64_t x) const {
        if (stripWidth <= 0 || x < 0 || x / stripWidth >= int64_t(strips.size())) {
            return -1;
        }
        return int32_t(x / stripWidth);
    }
};

}  // namespace lumirack
