// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/engine/timeline_slots.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace lumirack::engine {

namespace {

int32_t toSlot(int64_t frames) {
    return int32_t(std::clamp<int64_t>(frames, 0, kMaxFrames - 1));
}

// One picture every `spacing` units, as a rate.
Fraction rateOfSpacing(const Fraction& timeBase, int64_t spacing) {
    int64_t num = timeBase.den;
    int64_t den = std::min<int64_t>(saturated(static_cast<__int128>(timeBase.num) * spacing),
                                    std::numeric_limits<int64_t>::max() / 2);
    const int64_t common = std::gcd(num, den);
    num /= common;
    den /= common;
    // Kept in small numbers, so that multiples of it up to kMaxSlotRate stay so.
    constexpr int64_t kFinest = 1000000;
    if (den > kFinest || num > kFinest * int64_t(kMaxSlotRate)) {
        const long double perSecond = static_cast<long double>(num) / den;
        return {int(std::clamp<long double>(std::round(perSecond * 1000), 1, kFinest)), 1000};
    }
    return {int(num), int(den)};
}

// Slots of pictures at these times (in display order): each at the frame its time
// falls on, never before the one shown before it. With `mendRounding`, times
// rounded down a frame are mended: FFmpeg's setpts arithmetic (N/FRAME_RATE/TB)
// truncates some times, a few in a row, each onto the start of the frame before
// its own, the first of them onto the time of the picture before it (a muxer may
// keep them a tick apart), and leaves an empty frame after the last. Such a run,
// from a picture at the time of the one before to an empty frame, moves on by a
// frame, as does the last picture on its own. Pictures that merely come close
// together have no empty frame after them.
Placement place(const std::vector<int64_t>& shown, const Fraction& timeBase, const Fraction& clock,
                bool mendRounding) {
    // A tenth of a frame: times closer than that are one time, or a frame's start.
    constexpr long double kOneTime = 0.1L;
    Placement p;
    const std::size_t n = shown.size();
    std::vector<long double> at(n);
    std::vector<int32_t> own(n);
    for (std::size_t r = 0; r < n; ++r) {
        at[r] = framesFrom(shown.front(), shown[r], timeBase, clock);
        own[r] = toSlot(std::llround(at[r]));
    }
    const auto onStart = [&](std::size_t r) { return std::abs(at[r] - own[r]) <= kOneTime; };
    p.slots.resize(n);
    for (std::size_t r = 0; r < n; ++r) {
        if (r == 0 || own[r] > p.slots[r - 1]) {
            p.slots[r] = own[r];
            continue;
        }
        if (mendRounding && p.slots[r - 1] == own[r] && at[r] - at[r - 1] <= kOneTime &&
            onStart(r)) {
            std::size_t last = r;
            while (last + 1 < n && own[last + 1] == own[last] + 1 && onStart(last + 1)) {
                ++last;
            }
            // The last picture alone, at the time of the one before, has the
            // frame after it to itself: nothing follows that it could be taken for.
            const bool room = last + 1 < n ? own[last + 1] >= own[last] + 2 : r + 1 == n;
            if (room) {
                for (std::size_t k = r; k <= last; ++k) {
                    p.slots[k] = own[k] + 1;
                }
                r = last;
                continue;
            }
        }
        p.slots[r] = p.slots[r - 1];
        p.shared = true;
    }
    return p;
}

// How far a rate's frame may lie from the pictures' spacing and still be theirs: an
// eighth of it either way (times rounded to the millisecond, jitter, a few pauses
// in an average).
constexpr long double kAgreement = 0.125L;

// The pictures' spacing, in time units, from their times in display order: the
// shorter middle one of the gaps between them counts the frames each gap spans
// (a short one its part of a frame), and the whole span over those frames is the
// spacing. Jitter and a tick's rounding then even out: one gap, a tick off, or
// even the mean of the gaps near the middle one would drift against the pictures
// over a long file. 0 where no two pictures have a gap between them.
long double picturesSpacing(const std::vector<int64_t>& shown) {
    std::vector<int64_t> gaps;
    for (std::size_t r = 1; r < shown.size(); ++r) {
        const int64_t gap = saturated(static_cast<__int128>(shown[r]) - shown[r - 1]);
        if (gap > 0) {
            gaps.push_back(gap);
        }
    }
    if (gaps.empty()) {
        return 0;
    }
    std::vector<int64_t> sorted = gaps;
    const auto middle = sorted.begin() + std::ptrdiff_t((sorted.size() - 1) / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    const long double typical = static_cast<long double>(*middle);
    long double span = 0;
    long double frames = 0;
    for (int64_t gap : gaps) {
        span += static_cast<long double>(gap);
        // A gap well short of the others' is part of one (a burst, a time a tick
        // after its neighbour's): it counts as what it is, not as a whole frame.
        const long double ratio = static_cast<long double>(gap) / typical;
        frames += ratio < 0.75L ? ratio : std::round(ratio);
    }
    return frames > 0 ? span / frames : typical;
}

// One picture every `spacing` units, as a rate in millionths of a frame a second.
Fraction rateOfMeanSpacing(const Fraction& timeBase, long double spacing) {
    constexpr int64_t kParts = 1000000;
    const long double perSecond = static_cast<long double>(timeBase.den) / timeBase.num;
    int64_t num = std::clamp<int64_t>(std::llround(perSecond / spacing * kParts), 1,
                                      int64_t(kMaxSlotRate) * kParts);
    int64_t den = kParts;
    const int64_t common = std::gcd(num, den);
    num /= common;
    den /= common;
    return {int(num), int(den)};
}

}  // namespace

Fraction slotClock(const IndexFacts& facts) {
    if (facts.chunkPerFrame) {
        return {facts.timeBase.den, facts.timeBase.num};
    }
    return facts.frameRate;
}

Fraction ownRate(const IndexFacts& facts, const Fraction& nominal, const Pauses& pauses) {
    if (facts.streamRate.num > 0 && facts.streamRate.den > 0) {
        return facts.streamRate;
    }
    return pauses.closed > 0 ? rateOfSpacing(facts.timeBase, pauses.spacing) : nominal;
}

Timeline timelineOf(const IndexFacts& facts, const Fraction& nominal, const Fraction& own,
                    const Times& times, const std::vector<int32_t>& order) {
    if (!times.timed()) {
        Placement counted;
        counted.slots.resize(order.size());
        std::iota(counted.slots.begin(), counted.slots.end(), 0);
        return {nominal, counted};
    }
    std::vector<int64_t> shown(order.size());
    for (std::size_t r = 0; r < order.size(); ++r) {
        shown[r] = times.ts[std::size_t(order[r])];
    }
    Placement atNominal = place(shown, facts.timeBase, nominal, false);
    if (facts.chunkPerFrame) {
        // An AVI's frames are its chunks, one picture each: pictures on one slot
        // there come from damaged times, which no finer rate would mend.
        atNominal.shared = false;
        return {nominal, atNominal};
    }
    const long double spacing = picturesSpacing(shown);
    const auto agrees = [&](const Fraction& rate) {
        if (spacing <= 0 || rate.num <= 0 || rate.den <= 0) {
            return true;  // a picture alone, or all at one time: nothing to go by
        }
        const long double frame = unitsPerFrame(facts.timeBase, rate);
        return std::abs(frame - spacing) <= kAgreement * spacing;
    };
    if (agrees(nominal) && !atNominal.shared) {
        return {nominal, atNominal};
    }
    // A finer rate only where pictures need it, in steps of the pictures' own: the
    // stream's rate where it agrees with their spacing, else the spacing itself (an
    // average over stretches of other rates, a container's tick, a rate whose every
    // other picture is missing are none of theirs). A time rounded down onto its
    // neighbour's is moved on only at that rate itself: a finer rate is for pictures
    // that really come closer together.
    const bool ownDeclared = facts.streamRate.num > 0 && facts.streamRate.den > 0;
    const Fraction base = ownDeclared && agrees(own) ? own
                          : spacing > 0              ? rateOfMeanSpacing(facts.timeBase, spacing)
                                                     : own;
    for (const Fraction& step : {base, own}) {
        for (int64_t m = 1; int64_t(step.num) * m <= int64_t(kMaxSlotRate) * step.den; ++m) {
            const Fraction clock{int(step.num * m), step.den};
            Placement placed = place(shown, facts.timeBase, clock, m == 1);
            if (!placed.shared) {
                return {clock, placed};
            }
        }
    }
    return {nominal, atNominal};
}

int32_t lengthOf(int32_t lastSlot, const Times& times, int64_t origin, const Capacity& capacity,
                 const IndexFacts& facts, const Fraction& nominal, const Fraction& clock) {
    int64_t end = int64_t(lastSlot) + 1;
    if (facts.lastEmptyTime != kNoTime && times.dtsComplete) {
        const int64_t emptyEnd =
            framesBetween(origin, facts.lastEmptyTime, facts.timeBase, clock) + 1;
        if (capacity.maxFrames < 0 || framesBetween(origin, facts.lastEmptyTime, facts.timeBase,
                                                    nominal) < capacity.maxFrames) {
            end = std::max(end, emptyEnd);
        }
    }
    if (capacity.declaredBelieved) {
        end = std::max(end, facts.declaredFrames);
    }
    return int32_t(std::min<int64_t>(end, kMaxFrames));
}

}  // namespace lumirack::engine
