// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which position of the timeline each strip of a run is taken at, as a pure
// sequence, so that the run need not drive the player bar's step to find out.
// Positions count 0 .. length, where `length` stands at the end and shows the last
// frame, as VideoDevice::position() does.

#include <cstdint>
#include <memory>
#include <vector>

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

    // Chosen frames, one strip each, in their order.
    static FrameSequence chosen(std::vector<int32_t> frames);

    int64_t size() const { return count_; }
    // The position for strip i (0 <= i < size()).
    int32_t at(int64_t i) const;

private:
    enum class Kind { AfterCurrent, Stretch, Still, Chosen };
    FrameSequence(Kind kind, int32_t start, int32_t length, int64_t count)
        : kind_(kind), start_(start), length_(length), count_(count) {}

    Kind kind_;
    int32_t start_;
    int32_t length_;
    int64_t count_;
    // Shared: a plan is copied about, and the list may be long.
    std::shared_ptr<const std::vector<int32_t>> chosen_;
};

// Frames first .. last laid out in `count` strips of equal duration: the stretch's
// n frames cut into `count` slices of consecutive frames, slice i being frames
// first + floor(i n / count) .. first + floor((i + 1) n / count) - 1, and each strip
// the frame at the middle of its slice (its first + (last - first) / 2). Needs
// 1 <= count <= n.
std::vector<int32_t> sliceMiddles(int32_t first, int32_t last, int32_t count);

// For each frame, the nearest of `keys` (ascending, not empty), the earlier of two
// as near.
std::vector<int32_t> nearestKeys(const std::vector<int32_t>& frames,
                                 const std::vector<int32_t>& keys);

}  // namespace lumirack
