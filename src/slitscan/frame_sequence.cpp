// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/frame_sequence.h"

#include <algorithm>
#include <iterator>

namespace lumirack {

FrameSequence FrameSequence::afterCurrent(int32_t start, int32_t length, int64_t count,
                                          bool moves) {
    // A still sequence gives the start for every strip; taking it whenever length <= 0 also keeps
    // at() from taking a remainder by zero. The start is clamped into 0 .. length, a negative
    // count to 0.
    const bool still = !moves || length <= 0;
    return FrameSequence(still ? Kind::Still : Kind::AfterCurrent,
                         std::clamp(start, 0, std::max(length, 0)), length,
                         std::max<int64_t>(count, 0));
}

FrameSequence FrameSequence::stretch(int32_t first, int32_t last) {
    // The length holds one past the last frame and the count is the frames from first to last, 0
    // when last comes before first: stretch(0, -1) is empty, stretch(3, 5) gives 3, 4, 5.
    return FrameSequence(Kind::Stretch, first, last + 1,
                         std::max<int64_t>(int64_t(last) - first + 1, 0));
}

FrameSequence FrameSequence::chosen(std::vector<int32_t> frames) {
    FrameSequence s(Kind::Chosen, 0, 0, int64_t(frames.size()));
    s.chosen_ = std::make_shared<const std::vector<int32_t>>(std::move(frames));
    return s;
}

int32_t FrameSequence::at(int64_t i) const {
    switch (kind_) {
        case Kind::Chosen:
            return (*chosen_)[std::size_t(i)];
        case Kind::Still:
            return start_;
        case Kind::Stretch:
            return int32_t(start_ + i);
        case Kind::AfterCurrent:
            break;
    }
    // A step from the end first goes back to the start.
    const int64_t from = start_ >= length_ ? 0 : start_;
    // With start 8 and length 10: i = 0 gives p = 9, i = 1 gives 10 (the end, showing the last
    // frame), i = 2 gives p = 11, which the line below turns into (11 - 10 - 1) % 10 + 1 = 1.
    const int64_t p = from + i + 1;
    if (p <= length_) {
        return int32_t(p);
    }
    // Past the end: 1, 2, ..., length, 1, ... as every step from the end rewinds.
    return int32_t((p - length_ - 1) % length_ + 1);
}

std::vector<int32_t> sliceMiddles(int32_t first, int32_t last, int32_t count) {
    const int64_t n = int64_t(last) - first + 1;
    std::vector<int32_t> middles;
    middles.reserve(std::size_t(std::max(count, 0)));
    for (int64_t i = 0; i < count; ++i) {
        // With first 0, last 9 and count 3: n = 10, slices 0..2, 3..5 and 6..9, middles 1, 4 and
        // 7; the 64-bit products keep i * n from overflowing.
        const int64_t from = i * n / count;
        const int64_t to = (i + 1) * n / count - 1;
        middles.push_back(int32_t(first + from + (to - from) / 2));
    }
    return middles;
}

std::vector<int32_t> nearestKeys(const std::vector<int32_t>& frames,
                                 const std::vector<int32_t>& keys) {
    std::vector<int32_t> chosen;
    chosen.reserve(frames.size());
    for (const int32_t f : frames) {
        auto after = std::lower_bound(keys.begin(), keys.end(), f);
        if (after == keys.end()) {
            chosen.push_back(keys.back());
        } else if (*after == f || after == keys.begin()) {
            chosen.push_back(*after);
        } else {
            const int32_t before = *std::prev(after);
            // `after` is the first key not below f; the nearer of the two wins, the earlier on a
            // tie: keys 0 and 10 give 0 for frame 5. The 64-bit differences cannot overflow.
            chosen.push_back(int64_t(f) - before <= int64_t(*after) - f ? before : *after);
        }
    }
    return chosen;
}

}  // namespace lumirack
