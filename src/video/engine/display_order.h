// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The order the pictures are shown in: by their times where the container gives
// them, else by their picture types (B-frames shown at once, references when the
// next one arrives), pictures at one time by their H.264 picture order counts.

#include <cstdint>
#include <vector>

#include "video/engine/index_facts.h"

namespace lumirack::engine {

// Display ranks of packets whose containers give no complete presentation times:
// a reference picture is shown when the next reference arrives, the others at once.
// Empty when nothing tells the order (it must then be counted while decoding).
std::vector<int32_t> reorderedRanks(const std::vector<IndexedPacket>& packets, bool typesKnown);

// Display order: packets sorted by their (mended) times. Pictures at one time
// (FFmpeg's setpts rounds some onto the time before theirs) come in the order their
// coded headers give, where both say and both follow one keyframe; else in decode
// order. The decoder shows them in its own order, which the index must match, or
// the seeker would take the second for gone.
std::vector<int32_t> displayOrder(const std::vector<int64_t>& ts,
                                  const std::vector<IndexedPacket>& packets);

// Ranks: from the sorted times where the packets carry presentation times, else
// from the picture types (or counted while decoding).
std::vector<int32_t> ranksOf(const std::vector<IndexedPacket>& packets,
                             const std::vector<int32_t>& order, bool ptsComplete, bool typesKnown);

}  // namespace lumirack::engine
