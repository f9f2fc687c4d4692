// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine counts pictures in three orders that are easily mixed up: the order
// the file stores them (decode index), the order they are shown (display rank),
// and the frame of the timeline at its rate (slot; the device's position
// names a slot too). Each gets its own type, so that one cannot be passed for
// another by accident.

#include <compare>
#include <cstdint>

namespace lumirack::engine {

template <typename Tag>
struct Ordinal {
    int32_t value = -1;

    constexpr Ordinal() = default;
    constexpr explicit Ordinal(int32_t v) : value(v) {}
    constexpr bool valid() const { return value >= 0; }
    constexpr Ordinal next() const { return Ordinal(value + 1); }
    constexpr auto operator<=>(const Ordinal&) const = default;
};

struct DecodeTag;
struct RankTag;
struct SlotTag;

// A packet's place in the file: the n-th coded picture of the video stream.
using DecodeIndex = Ordinal<DecodeTag>;
// A picture's place in display order.
using DisplayRank = Ordinal<RankTag>;
// A frame of the timeline, at the nominal frame rate or a variable-rate file's finer one.
using Slot = Ordinal<SlotTag>;

}  // namespace lumirack::engine
