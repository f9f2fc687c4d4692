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

// Which strips repeat the picture of the strip before, told strip by strip in
// order, whoever reads them. A picture standing in for the position's own repeats
// one; the first strip of a picture at its own position does not, whatever stood
// in before it. A run's first strip is compared with `pictureBefore`, the picture
// of the frame before the run (-1: none, as for a run from the start).
class StripRepeats {
public:
    explicit StripRepeats(int32_t pictureBefore)
        : last_(pictureBefore), compare_(pictureBefore >= 0) {}

    // The strip that shows frame `frame`, picture `picture` (own: its position's).
    StripFrame next(int32_t frame, int32_t picture, bool own) {
        const bool repeat = !own || (compare_ && picture == last_ && lastOwn_);
        last_ = picture;
        lastOwn_ = own;
        compare_ = true;
        return StripFrame{frame, repeat};
    }

private:
    int32_t last_;
    bool lastOwn_ = true;
    bool compare_;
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
