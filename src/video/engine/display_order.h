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

// Where the times contradict the order the decoder shows the pictures in (H.264
// shows them by their picture order counts, whatever the container says), that
// order wins: the decoder's output must come in the index's order, or the seeker
// takes each picture for one passed or missing. `order` then becomes the order of
// the counts and the times (`ts`, in decode order) are given to the pictures in
// it, sorted, so that they run forward again. Returns how many pictures' times ran
// backward against it (0: nothing changed). The counts start again at a keyframe
// whose count is no later than the ones before it (an IDR picture); a picture
// whose count the parser could not read keeps the count of the one decoded before.
int32_t followDecoderOrder(std::vector<int64_t>& ts, const std::vector<IndexedPacket>& packets,
                           std::vector<int32_t>& order);

// Ranks: from the sorted times where the packets carry presentation times, else
// from the picture types (or counted while decoding).
std::vector<int32_t> ranksOf(const std::vector<IndexedPacket>& packets,
                             const std::vector<int32_t>& order, bool ptsComplete, bool typesKnown);

}  // namespace lumirack::engine
