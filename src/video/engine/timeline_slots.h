// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The timeline: the rate its slots are counted at, the slot each picture shown
// fills, and how long it is.

#include <cstdint>
#include <vector>

#include "video/engine/damaged_times.h"
#include "video/engine/index_facts.h"
#include "video/engine/picture_times.h"

namespace lumirack::engine {

// The rate the timeline's slots are counted at. An AVI's are its chunks, one
// frame each, whatever rate its header claims: a damaged scale or rate must
// neither fold the pictures into one frame nor spread them over hours.
Fraction slotClock(const IndexFacts& facts);

// The stream's own rate: as FFmpeg measured it on its first pictures; failing that
// the nominal one, unless damage was closed up, which makes the nominal rate (an
// average over the damaged times) meaningless: then the pictures' spacing.
Fraction ownRate(const IndexFacts& facts, const Fraction& nominal, const Pauses& pauses);

// Where the pictures fall at one rate.
struct Placement {
    std::vector<int32_t> slots;  // of ranks
    bool shared = false;
};

// The rate the slots are counted at, where the pictures fall, and whether some
// pictures still share a slot.
struct Timeline {
    Fraction clock;
    Placement placed;
};

// Rate: every picture in a slot of its own, with as few repeats as that allows.
// The nominal rate where it agrees with the pictures' spacing and none share a
// slot; else steps of the pictures' own rate (the stream's, `own`, where it
// agrees with the spacing, else that of the spacing itself), the smallest multiple
// up to kMaxSlotRate at which none share; then multiples of `own`; failing all,
// the nominal rate as it is. An AVI keeps its chunks. A time rounded down onto
// its neighbour's is moved on only at the pictures' rate itself: a finer rate is
// for pictures that really come closer together.
Timeline timelineOf(const IndexFacts& facts, const Fraction& nominal, const Fraction& own,
                    const Times& times, const std::vector<int32_t>& order);

// Length: through the last picture, the empty chunks after it where their time is
// sound, and an AVI's believed count (which includes the empty chunks at its end
// that the demuxer does not hand out).
int32_t lengthOf(int32_t lastSlot, const Times& times, int64_t origin, const Capacity& capacity,
                 const IndexFacts& facts, const Fraction& nominal, const Fraction& clock);

}  // namespace lumirack::engine
