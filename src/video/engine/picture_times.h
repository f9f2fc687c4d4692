// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pictures' times: which of the packets' times the index goes by, and the
// arithmetic between times and frames, kept within what either can hold so that
// damaged times cannot overflow it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "video/engine/index_facts.h"

namespace lumirack::engine {

// Frames between two times, kept within what the slots' arithmetic holds.
inline long double framesFrom(int64_t from, int64_t to, const Fraction& timeBase,
                              const Fraction& rate) {
    const long double units = static_cast<long double>(static_cast<__int128>(to) - from);
    const long double frames =
        units * timeBase.num * rate.num / (static_cast<long double>(timeBase.den) * rate.den);
    const long double limit = static_cast<long double>(std::numeric_limits<int64_t>::max() / 2);
    return std::clamp(frames, -limit, limit);
}

// Frames between two times, rounded to the nearest; never overflows.
inline int64_t framesBetween(int64_t from, int64_t to, const Fraction& timeBase,
                             const Fraction& rate) {
    return int64_t(std::llround(framesFrom(from, to, timeBase, rate)));
}

// A difference of times, kept within what a time can hold.
inline int64_t saturated(__int128 units) {
    return int64_t(std::clamp<__int128>(units, std::numeric_limits<int64_t>::min() + 1,
                                        std::numeric_limits<int64_t>::max()));
}

// Time units in one frame at `clock`.
inline long double unitsPerFrame(const Fraction& timeBase, const Fraction& clock) {
    return static_cast<long double>(timeBase.den) * clock.den /
           (static_cast<long double>(timeBase.num) * clock.num);
}

// Time units, rounded and kept within what the times can hold.
inline int64_t toUnits(long double units) {
    const long double limit = static_cast<long double>(std::numeric_limits<int64_t>::max() / 4);
    return int64_t(std::llround(std::clamp(units, -limit, limit)));
}

// The pictures' times in decode order, and which of the packets' times were whole.
struct Times {
    std::vector<int64_t> ts;
    bool ptsComplete = false;
    bool dtsComplete = false;
    bool timed() const { return ptsComplete || dtsComplete; }
};

// Times: the packets' presentation times where every packet has one; else their
// decode times, whose sorted order is the display order (an AVI keeps one picture
// per time slot and no presentation times); else their decode order. Times that
// may jump are not used where the pictures' types give the order: sorted, they
// would put the pictures of a stream joined after another among its first ones.
Times timesOf(const std::vector<IndexedPacket>& packets, bool untimed);

}  // namespace lumirack::engine
