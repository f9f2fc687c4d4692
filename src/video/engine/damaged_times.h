// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Damaged times: times beyond what the container can hold, and gaps between
// pictures far longer than any pause, closed up so that damage can stretch the
// timeline neither to hours nor past what its pictures bear; and the pauses that
// stay, bounded together by the pictures.

#include <cstdint>
#include <vector>

#include "video/engine/index_facts.h"
#include "video/engine/picture_times.h"

namespace lumirack::engine {

// Times in decode order with damaged ones mended: a time that puts its picture
// beyond the frames the container can hold (`maxFrames` slots after the first
// picture; no bound when negative) is taken as damage, and the picture keeps its
// place one frame after the one decoded before it. `frame` is one frame in time units.
std::vector<int64_t> mendedTimes(std::vector<int64_t> times, int64_t frame, int64_t maxFrames,
                                 const Fraction& timeBase, const Fraction& frameRate);

// The pictures' typical spacing: the shorter middle one of the gaps between their
// times in display order, in time units (at least 1). With a single gap, which
// may be damage itself, no longer than `streamSpacing` (where that is positive).
int64_t typicalSpacing(std::vector<int64_t> times, int64_t streamSpacing);

// Times in decode order with the gaps that damage makes closed up. The times fall
// into stretches, each going on from the latest time in it by no more than
// reordering explains. A stretch that jumps out and back (an older one goes on
// after it), back in time, or forward by more than `longest` is damage: it is
// moved to follow, one `spacing` on, the pictures decoded before it: by the decode
// times, where they are given (`decodeTimes`, one a time, or empty) and jumped with
// the times. A jump forward by less is a pause and stays. `closed` counts the
// stretches moved.
struct ClosedTimes {
    std::vector<int64_t> times;
    int32_t closed = 0;
};
ClosedTimes closedUpTimes(std::vector<int64_t> times, int64_t spacing, int64_t longest,
                          const std::vector<int64_t>& decodeTimes = {});

// How many frames the container can hold, and whether its declared count is believed.
struct Capacity {
    int64_t maxFrames = -1;  // no bound when negative
    bool declaredBelieved = false;
};

// Container capacity: a bound on the times, so that damage cannot stretch the
// timeline. An AVI holds one frame per chunk; its declared count is believed while
// it stays near that, or while its last picture's time bears it out (a file of
// mostly repeats says so only by its times).
Capacity capacityOf(const IndexFacts& facts, const Fraction& clock, const Times& t, int64_t chunks);

// Repairs: times beyond the capacity are damage, not pauses.
void repairTimes(Times& t, const Fraction& timeBase, const Fraction& clock, int64_t maxFrames);

// What the pause rule found: the pictures' typical spacing and the longest pause,
// in time units, and how many gaps it closed up.
struct Pauses {
    int64_t spacing = 1;
    int64_t longest = 0;  // none: the times are not the pictures' (untimed, an AVI)
    int32_t closed = 0;
};

// Closes up the gaps that are damage, not pauses (see kLongestPauseSeconds). An
// AVI's timeline is bounded by its chunks instead: a run of empty chunks is a
// pause the file holds, however long.
Pauses closeUpGaps(Times& t, const IndexFacts& facts, const std::vector<IndexedPacket>& packets);

// Shortens the longest pauses, all to one length, until they add at most
// kPauseSpacingsPerPicture spacings a picture besides one longest pause. Returns
// how many were shortened.
int32_t shortenPauses(std::vector<int32_t>& slots, const Pauses& pauses, const Fraction& timeBase,
                      const Fraction& clock);

}  // namespace lumirack::engine
