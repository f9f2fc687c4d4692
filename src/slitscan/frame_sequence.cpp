// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/frame_sequence.h"

#include <algorithm>

namespace lumirack {

FrameSequence FrameSequence::afterCurrent(int32_t start, int32_t length, int64_t count,
                                          bool moves) {
    const bool still = !moves || length <= 0;
    return FrameSequence(still ? Kind::Still : Kind::AfterCurrent,
                         std::clamp(start, 0, std::max(length, 0)), length,
                         std::max<int64_t>(count, 0));
}

FrameSequence FrameSequence::stretch(int32_t first, int32_t last) {
    return FrameSequence(Kind::Stretch, first, last + 1,
                         std::max<int64_t>(int64_t(last) - first + 1, 0));
}

int32_t FrameSequence::at(int64_t i) const {
    switch (kind_) {
        case Kind::Still:
            return start_;
        case Kind::Stretch:
            return int32_t(start_ + i);
        case Kind::AfterCurrent:
            break;
    }
    // A step from the end first goes back to the start.
    const int64_t from = start_ >= length_ ? 0 : start_;
    const int64_t p = from + i + 1;
    if (p <= length_) {
        return int32_t(p);
    }
    // Past the end: 1, 2, ..., length, 1, ... as every step from the end rewinds.
    return int32_t((p - length_ - 1) % length_ + 1);
}

}  // namespace lumirack
