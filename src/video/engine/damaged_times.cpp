// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/engine/damaged_times.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace lumirack::engine {

namespace {

// How many spacings a picture's time may lie before or after the latest one decoded
// before it, by reordering alone (B-frames, pyramids of them).
constexpr int64_t kReorderSpacings = 64;

// Pauses and damage. A gap between two pictures is a pause (a screen recorder's
// still screen, a camera's dark scene) while it lasts at most a minute, or, for
// pictures slower than one every 60 ms, a thousand of their typical spacings: a
// day, an hour later is damage (a flipped bit of a time, an MP4's or a transport
// stream's times jumping for good) and is closed up to one spacing. And pauses
// together never add more than four spacings a picture to the timeline besides
// one longest pause: past that, the longest are shortened, all to one length. So
// the timeline, and what a run over it costs, stays bounded by the pictures.
constexpr int64_t kLongestPauseSeconds = 60;
constexpr int64_t kLongestPauseSpacings = 1000;
constexpr int64_t kPauseSpacingsPerPicture = 4;

// An AVI's declared count may run past its last picture by the empty chunks at its
// end, which the demuxer does not hand out: believed while it stays within twice
// the chunks the packets show, plus this many for a short file's trailing repeats.
constexpr int64_t kDeclaredSlack = 250;
constexpr int64_t kDeclaredFactor = 2;

}  // namespace

std::vector<int64_t> mendedTimes(std::vector<int64_t> times, int64_t frame, int64_t maxFrames,
                                 const Fraction& timeBase, const Fraction& frameRate) {
    if (times.empty() || maxFrames < 0) {
        return times;
    }
    // Room before the first picture for reordering (B-frames shown before it), and
    // after the end for rounding and a last picture's own length.
    const int64_t before = 64 + maxFrames / 16;
    const int64_t after = 2 + maxFrames / 64;
    const int64_t first = times.front();
    for (std::size_t i = 1; i < times.size(); ++i) {
        const int64_t at = framesBetween(first, times[i], timeBase, frameRate);
        if (at < -before || at > maxFrames + after) {
            times[i] = times[i - 1] + frame;
        }
    }
    return times;
}

int64_t typicalSpacing(std::vector<int64_t> times, int64_t streamSpacing) {
    std::sort(times.begin(), times.end());
    std::vector<int64_t> gaps;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const int64_t gap = saturated(static_cast<__int128>(times[i]) - times[i - 1]);
        if (gap > 0) {
            gaps.push_back(gap);
        }
    }
    if (gaps.empty()) {
        return std::max<int64_t>(1, streamSpacing);
    }
    const auto middle = gaps.begin() + std::ptrdiff_t((gaps.size() - 1) / 2);
    std::nth_element(gaps.begin(), middle, gaps.end());
    int64_t spacing = *middle;
    if (gaps.size() == 1 && streamSpacing > 0) {
        spacing = std::min(spacing, streamSpacing);
    }
    return std::max<int64_t>(1, spacing);
}

ClosedTimes closedUpTimes(std::vector<int64_t> times, int64_t spacing, int64_t longest,
                          const std::vector<int64_t>& decodeTimes) {
    ClosedTimes out;
    out.times = std::move(times);
    if (out.times.size() < 2 || longest <= 0) {
        return out;
    }
    // How far a time may lie from the latest of its stretch: reordered pictures (a
    // B-frame shown before the reference decoded ahead of it) come a few spacings
    // before it, the next ones a few after.
    const int64_t reorder = saturated(static_cast<__int128>(spacing) * kReorderSpacings);
    struct Stretch {
        int64_t lo;
        int64_t hi;
        std::size_t last;    // its last picture in decode order
        std::size_t parent;  // the stretch it jumped from
        __int128 jump;       // from the parent's latest time to its first
        __int128 shift = 0;
        __int128 decodeShift = 0;  // of its decode times
        // Its first decode time is before the one decoded before it, and it comes
        // back to no older stretch: damage however near its times lie (a file whose
        // times start again halfway).
        bool decodedBack = false;
    };
    // Where a time may continue: the stretches used last, newest first. A handful is
    // enough for damage that jumps out and back; it keeps wild times cheap.
    constexpr std::size_t kRecentStretches = 8;
    std::vector<Stretch> stretches;
    std::vector<std::size_t> recent;
    std::vector<std::size_t> stretchOf(out.times.size());
    for (std::size_t i = 0; i < out.times.size(); ++i) {
        const int64_t t = out.times[i];
        const bool decodedBack =
            decodeTimes.size() == out.times.size() && i > 0 && decodeTimes[i] < decodeTimes[i - 1];
        // A decode time before the one decoded before it cannot go on from that
        // one's stretch (no reordering does that), only come back to an older one.
        auto near = std::find_if(recent.begin(), recent.end(), [&](std::size_t k) {
            const __int128 from = static_cast<__int128>(t) - stretches[k].hi;
            return !(decodedBack && k == stretchOf[i - 1]) && from >= -reorder && from <= reorder;
        });
        std::size_t k = 0;
        if (near == recent.end()) {
            k = stretches.size();
            const std::size_t parent = recent.empty() ? 0 : recent.front();
            const __int128 jump =
                recent.empty() ? 0 : static_cast<__int128>(t) - stretches[parent].hi;
            stretches.push_back({t, t, i, parent, jump});
            stretches.back().decodedBack = decodedBack;
        } else {
            k = *near;
            recent.erase(near);
            Stretch& s = stretches[k];
            s.lo = std::min(s.lo, t);
            s.hi = std::max(s.hi, t);
            s.last = i;
        }
        recent.insert(recent.begin(), k);
        if (recent.size() > kRecentStretches) {
            recent.pop_back();
        }
        stretchOf[i] = k;
    }
    if (stretches.size() == 1) {
        return out;
    }
    // A stretch that an older one goes on after jumped out and back: damage, however
    // short. So is one that jumps back in time, or forward by more than the longest
    // pause. Those are moved to follow, one spacing on, what was decoded before them
    // (a stretch that the decoding stays in: its parent as a whole, the B-frames
    // decoded after its first picture included). The others are pauses, kept.
    std::vector<bool> excursion(stretches.size(), false);
    std::size_t olderLast = stretches.front().last;
    for (std::size_t k = 1; k < stretches.size(); ++k) {
        excursion[k] = olderLast > stretches[k].last;
        olderLast = std::max(olderLast, stretches[k].last);
    }
    std::size_t started = 1;
    __int128 latest = out.times.front();
    for (std::size_t i = 0; i < out.times.size(); ++i) {
        const std::size_t k = stretchOf[i];
        if (k == started) {
            Stretch& s = stretches[k];
            const Stretch& parent = stretches[s.parent];
            if (excursion[k] || s.decodedBack || s.jump < -reorder || s.jump > longest) {
                const __int128 after =
                    excursion[k] ? latest : std::max<__int128>(latest, parent.hi + parent.shift);
                s.shift = after + spacing - s.lo;
                s.decodeShift = s.shift;
                // The decode times say exactly where the stretch goes on: where they
                // jumped with the times, one spacing after the picture decoded before
                // it; where they did not, its times were damaged alone, and it keeps
                // the distance from its decode time that the picture before it had.
                if (decodeTimes.size() == out.times.size() && i > 0) {
                    const Stretch& before = stretches[stretchOf[i - 1]];
                    const __int128 decodedBefore = decodeTimes[i - 1] + before.decodeShift;
                    const __int128 offset = static_cast<__int128>(out.times[i]) - decodeTimes[i];
                    const __int128 step = decodeTimes[i] + before.decodeShift - decodedBefore;
                    if (offset >= -reorder && offset <= reorder) {
                        s.shift = decodedBefore + spacing - decodeTimes[i];
                        s.decodeShift = s.shift;
                    } else if (step >= -reorder && step <= reorder) {
                        const __int128 offsetBefore = out.times[i - 1] - decodedBefore;
                        s.decodeShift = before.decodeShift;
                        s.shift = decodeTimes[i] + s.decodeShift + offsetBefore - out.times[i];
                    }
                }
                ++out.closed;
            } else {
                s.shift = parent.shift;
                s.decodeShift = parent.decodeShift;
            }
            ++started;
        }
        out.times[i] = saturated(out.times[i] + stretches[k].shift);
        latest = std::max<__int128>(latest, out.times[i]);
    }
    return out;
}

Capacity capacityOf(const IndexFacts& facts, const Fraction& clock, const Times& t,
                    int64_t chunks) {
    Capacity c;
    if (facts.chunkPerFrame) {
        const int64_t declared = facts.declaredFrames;
        const bool borneOut = t.dtsComplete && [&] {
            const int64_t last =
                framesBetween(t.ts.front(), t.ts.back(), facts.timeBase, clock) + 1;
            return last <= declared && declared <= last + kDeclaredSlack;
        }();
        const bool believed =
            declared >= 0 && (declared <= kDeclaredFactor * chunks + kDeclaredSlack || borneOut);
        c.maxFrames = believed ? std::max(chunks, declared) : chunks;
        c.declaredBelieved = believed && t.dtsComplete;
    }
    // Other containers declare a duration, one number in a header (an MP4's track
    // header, edit list or movie header) that damage shortens or stretches as easily
    // as a time: the pictures' own times bound the timeline there (see
    // closedUpTimes()), never a declared length.
    return c;
}

void repairTimes(Times& t, const Fraction& timeBase, const Fraction& clock, int64_t maxFrames) {
    if (!t.timed()) {
        return;
    }
    const int64_t frame = std::max<int64_t>(
        1, std::llround(std::min<long double>(unitsPerFrame(timeBase, clock), 1e12L)));
    t.ts = mendedTimes(std::move(t.ts), frame, maxFrames, timeBase, clock);
}

Pauses closeUpGaps(Times& t, const IndexFacts& facts, const std::vector<IndexedPacket>& packets) {
    Pauses p;
    if (!t.timed() || facts.chunkPerFrame) {
        return p;
    }
    const Fraction& own = facts.streamRate;
    const int64_t streamSpacing =
        own.num > 0 && own.den > 0 ? toUnits(unitsPerFrame(facts.timeBase, own)) : 0;
    p.spacing = typicalSpacing(t.ts, streamSpacing);
    std::vector<int64_t> decodeTimes;
    if (t.dtsComplete) {
        for (const IndexedPacket& packet : packets) {
            decodeTimes.push_back(packet.dts);
        }
    }
    const long double perSecond = static_cast<long double>(facts.timeBase.den) / facts.timeBase.num;
    p.longest = std::max(toUnits(kLongestPauseSeconds * perSecond),
                         saturated(static_cast<__int128>(p.spacing) * kLongestPauseSpacings));
    ClosedTimes closed = closedUpTimes(std::move(t.ts), p.spacing, p.longest, decodeTimes);
    t.ts = std::move(closed.times);
    p.closed = closed.closed;
    return p;
}

int32_t shortenPauses(std::vector<int32_t>& slots, const Pauses& pauses, const Fraction& timeBase,
                      const Fraction& clock) {
    if (pauses.longest <= 0 || slots.size() < 2) {
        return 0;
    }
    const long double framesPerUnit = 1 / unitsPerFrame(timeBase, clock);
    const int64_t step = std::clamp<int64_t>(
        std::llround(std::min<long double>(pauses.spacing * framesPerUnit, kMaxFrames)), 1,
        kMaxFrames);
    const int64_t keep =
        std::llround(std::min<long double>(pauses.longest * framesPerUnit, kMaxFrames));
    const int64_t budget = saturated(
        static_cast<__int128>(kPauseSpacingsPerPicture) * int64_t(slots.size()) * step + keep);
    std::vector<int64_t> extra(slots.size(), 0);
    int64_t total = 0;
    for (std::size_t r = 1; r < slots.size(); ++r) {
        extra[r] = std::max<int64_t>(0, int64_t(slots[r]) - slots[r - 1] - step);
        total += extra[r];
    }
    if (total <= budget) {
        return 0;
    }
    // The one length the longer pauses are cut to: the k longest at `cut`, the rest
    // as they are, for the smallest k at which that fits.
    std::vector<int64_t> longestFirst;
    for (int64_t e : extra) {
        if (e > 0) {
            longestFirst.push_back(e);
        }
    }
    std::sort(longestFirst.begin(), longestFirst.end(), std::greater<>());
    int64_t cut = 0;
    int64_t rest = total;
    for (std::size_t k = 1; k <= longestFirst.size(); ++k) {
        rest -= longestFirst[k - 1];
        const int64_t next = k < longestFirst.size() ? longestFirst[k] : 0;
        if (budget >= rest && (budget - rest) / int64_t(k) >= next) {
            cut = std::min((budget - rest) / int64_t(k), longestFirst[k - 1]);
            break;
        }
    }
    int32_t shortened = 0;
    int64_t removed = 0;
    for (std::size_t r = 1; r < slots.size(); ++r) {
        if (extra[r] > cut) {
            removed += extra[r] - cut;
            ++shortened;
        }
        slots[r] = int32_t(slots[r] - removed);
    }
    return shortened;
}

}  // namespace lumirack::engine
