// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which position of the timeline each strip of a run is taken at, as a pure
// sequence, so that the run need not drive the player bar's step to find out.
// Positions count 0 .. length, where `length` stands at the end and shows the last
// frame, as VideoDevice::position() does.

#include <cstdint>

namespace lumirack {

class FrameSequence {
public:
    // The window's run: a step of one frame before every one of `count` strips, from
    // `start`. It takes the frames after the current one up to the end (which shows
    // the last frame again) and then, as a step at the end starts again, goes on
    // from frame 1. A timeline without video (`moves` false) never moves.
    static FrameSequence afterCurrent(int32_t start, int32_t length, int64_t count,
                                      bool moves = true);
    // A stretch of the timeline, both ends taken, one strip per frame.
    static FrameSequence stretch(int32_t first, int32_t last);

    int64_t size() const { return count_; }
    // The position for strip i (0 <= i < size()).
    int32_t at(int64_t i) const;

private:
    enum class Kind { AfterCurrent, Stretch, Still };
    FrameSequence(Kind kind, int32_t start, int32_t length, int64_t count)
        : kind_(kind), start_(start), length_(length), count_(count) {}

    Kind kind_;
    int32_t start_;
    int32_t length_;
    int64_t count_;
};

}  // namespace lumirack
