// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/engine/frame_index.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

namespace lumirack::engine {

namespace {

// Frames between two times, kept within what the slots' arithmetic holds.
long double framesFrom(int64_t from, int64_t to, const Fraction& timeBase, const Fraction& rate) {
    const long double units = static_cast<long double>(static_cast<__int128>(to) - from);
    const long double frames =
        units * timeBase.num * rate.num / (static_cast<long double>(timeBase.den) * rate.den);
    const long double limit = static_cast<long double>(std::numeric_limits<int64_t>::max() / 2);
    return std::clamp(frames, -limit, limit);
}

// Frames between two times, rounded to the nearest; never overflows.
int64_t framesBetween(int64_t from, int64_t to, const Fraction& timeBase, const Fraction& rate) {
    return int64_t(std::llround(framesFrom(from, to, timeBase, rate)));
}

// A difference of times, kept within what a time can hold.
int64_t saturated(__int128 units) {
    return int64_t(std::clamp<__int128>(units, std::numeric_limits<int64_t>::min() + 1,
                                        std::numeric_limits<int64_t>::max()));
}

// How many spacings a picture's time may lie before or after the latest one decoded
// before it, by reordering alone (B-frames, pyramids of them).
constexpr int64_t kReorderSpacings = 64;

int32_t toSlot(int64_t frames) {
    return int32_t(std::clamp<int64_t>(frames, 0, kMaxFrames - 1));
}

// Decode indexes sorted by one of the packets' keys, those without one left out.
template <typename Key>
std::vector<int32_t> sortedBy(const std::vector<IndexedPacket>& packets, Key key) {
    std::vector<int32_t> order;
    for (int32_t i = 0; i < int32_t(packets.size()); ++i) {
        if (key(packets[std::size_t(i)]) != kNoTime) {
            order.push_back(i);
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return key(packets[std::size_t(a)]) < key(packets[std::size_t(b)]);
    });
    return order;
}

template <typename Key>
DecodeIndex lookUp(const std::vector<IndexedPacket>& packets, const std::vector<int32_t>& order,
                   Key key, int64_t wanted) {
    if (wanted == kNoTime) {
        return {};
    }
    auto it = std::lower_bound(order.begin(), order.end(), wanted, [&](int32_t i, int64_t v) {
        return key(packets[std::size_t(i)]) < v;
    });
    if (it != order.end() && key(packets[std::size_t(*it)]) == wanted) {
        return DecodeIndex(*it);
    }
    return {};
}

int64_t posOf(const IndexedPacket& p) {
    return p.pos >= 0 ? p.pos : kNoTime;
}
int64_t dtsOf(const IndexedPacket& p) {
    return p.dts;
}
int64_t ptsOf(const IndexedPacket& p) {
    return p.pts;
}

}  // namespace

std::vector<int32_t> reorderedRanks(const std::vector<IndexedPacket>& packets, bool typesKnown) {
    const bool anyPts = std::any_of(packets.begin(), packets.end(),
                                    [](const IndexedPacket& p) { return p.pts != kNoTime; });
    if (!typesKnown && !anyPts) {
        return {};
    }
    std::vector<int32_t> ranks(packets.size(), 0);
    int32_t next = 0;
    int32_t pending = -1;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const bool reference = typesKnown ? !packets[i].bframe : packets[i].pts == kNoTime;
        if (reference) {
            if (pending >= 0) {
                ranks[std::size_t(pending)] = next++;
            }
            pending = int32_t(i);
        } else {
            ranks[i] = next++;
        }
    }
    if (pending >= 0) {
        ranks[std::size_t(pending)] = next++;
    }
    return ranks;
}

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
    };
    // Where a time may continue: the stretches used last, newest first. A handful is
    // enough for damage that jumps out and back; it keeps wild times cheap.
    constexpr std::size_t kRecentStretches = 8;
    std::vector<Stretch> stretches;
    std::vector<std::size_t> recent;
    std::vector<std::size_t> stretchOf(out.times.size());
    for (std::size_t i = 0; i < out.times.size(); ++i) {
        const int64_t t = out.times[i];
        auto near = std::find_if(recent.begin(), recent.end(), [&](std::size_t k) {
            const __int128 from = static_cast<__int128>(t) - stretches[k].hi;
            return from >= -reorder && from <= reorder;
        });
        std::size_t k = 0;
        if (near == recent.end()) {
            k = stretches.size();
            const std::size_t parent = recent.empty() ? 0 : recent.front();
            const __int128 jump =
                recent.empty() ? 0 : static_cast<__int128>(t) - stretches[parent].hi;
            stretches.push_back({t, t, i, parent, jump});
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
            if (excursion[k] || s.jump < -reorder || s.jump > longest) {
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

namespace {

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

// The pictures' times in decode order, and which of the packets' times were whole.
struct Times {
    std::vector<int64_t> ts;
    bool ptsComplete = false;
    bool dtsComplete = false;
    bool timed() const { return ptsComplete || dtsComplete; }
};

// How many frames the container can hold, and whether its declared count is believed.
struct Capacity {
    int64_t maxFrames = -1;  // no bound when negative
    bool declaredBelieved = false;
};

// The rate the timeline's slots are counted at. An AVI's are its chunks, one
// frame each, whatever rate its header claims: a damaged scale or rate must
// neither fold the pictures into one frame nor spread them over hours.
Fraction slotClock(const IndexFacts& facts) {
    if (facts.chunkPerFrame) {
        return {facts.timeBase.den, facts.timeBase.num};
    }
    return facts.frameRate;
}

// Keyframes: where decoding can start; the first packet always is one.
std::vector<DecodeIndex> keyframesOf(const std::vector<IndexedPacket>& packets) {
    std::vector<DecodeIndex> keys;
    for (int32_t i = 0; i < int32_t(packets.size()); ++i) {
        if (packets[std::size_t(i)].key) {
            keys.push_back(DecodeIndex(i));
        }
    }
    if (keys.empty() || keys.front().value != 0) {
        keys.insert(keys.begin(), DecodeIndex(0));
    }
    return keys;
}

// Times: the packets' presentation times where every packet has one; else their
// decode times, whose sorted order is the display order (an AVI keeps one picture
// per time slot and no presentation times); else their decode order. Times that
// may jump are not used where the pictures' types give the order: sorted, they
// would put the pictures of a stream joined after another among its first ones.
Times timesOf(const std::vector<IndexedPacket>& packets, bool untimed) {
    Times t;
    t.ptsComplete = std::all_of(packets.begin(), packets.end(),
                                [](const IndexedPacket& p) { return p.pts != kNoTime; });
    t.dtsComplete = std::all_of(packets.begin(), packets.end(),
                                [](const IndexedPacket& p) { return p.dts != kNoTime; });
    if (untimed) {
        t.ptsComplete = t.dtsComplete = false;
    }
    t.ts.resize(packets.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        t.ts[i] = t.ptsComplete ? packets[i].pts : t.dtsComplete ? packets[i].dts : int64_t(i);
    }
    return t;
}

// Container capacity: a bound on the times, so that damage cannot stretch the
// timeline. An AVI holds one frame per chunk; its declared count is believed while
// it stays near that, or while its last picture's time bears it out (a file of
// mostly repeats says so only by its times).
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

// Time units in one frame at `clock`.
long double unitsPerFrame(const Fraction& timeBase, const Fraction& clock) {
    return static_cast<long double>(timeBase.den) * clock.den /
           (static_cast<long double>(timeBase.num) * clock.num);
}

// Time units, rounded and kept within what the times can hold.
int64_t toUnits(long double units) {
    const long double limit = static_cast<long double>(std::numeric_limits<int64_t>::max() / 4);
    return int64_t(std::llround(std::clamp(units, -limit, limit)));
}

// Repairs: times beyond the capacity are damage, not pauses.
void repairTimes(Times& t, const Fraction& timeBase, const Fraction& clock, int64_t maxFrames) {
    if (!t.timed()) {
        return;
    }
    const int64_t frame = std::max<int64_t>(
        1, std::llround(std::min<long double>(unitsPerFrame(timeBase, clock), 1e12L)));
    t.ts = mendedTimes(std::move(t.ts), frame, maxFrames, timeBase, clock);
}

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

// The stream's own rate: as FFmpeg measured it on its first pictures; failing that
// the nominal one, unless damage was closed up, which makes the nominal rate (an
// average over the damaged times) meaningless: then the pictures' spacing.
Fraction ownRate(const IndexFacts& facts, const Fraction& nominal, const Pauses& pauses) {
    if (facts.streamRate.num > 0 && facts.streamRate.den > 0) {
        return facts.streamRate;
    }
    return pauses.closed > 0 ? rateOfSpacing(facts.timeBase, pauses.spacing) : nominal;
}

// Shortens the longest pauses, all to one length, until they add at most
// kPauseSpacingsPerPicture spacings a picture besides one longest pause. Returns
// how many were shortened.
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

// Display order: packets sorted by their (mended) times. Pictures at one time
// (FFmpeg's setpts rounds some onto the time before theirs) come in the order their
// coded headers give, where both say and both follow one keyframe; else in decode
// order. The decoder shows them in its own order, which the index must match, or
// the seeker would take the second for gone.
std::vector<int32_t> displayOrder(const std::vector<int64_t>& ts,
                                  const std::vector<IndexedPacket>& packets) {
    std::vector<int32_t> order(ts.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<int32_t> group(ts.size(), 0);
    for (std::size_t i = 1; i < ts.size(); ++i) {
        group[i] = group[i - 1] + (packets[i].key ? 1 : 0);
    }
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const std::size_t i = std::size_t(a);
        const std::size_t j = std::size_t(b);
        return std::tuple(ts[i], group[i], packets[i].shownAs, a) <
               std::tuple(ts[j], group[j], packets[j].shownAs, b);
    });
    return order;
}

// Where the pictures fall at one rate.
struct Placement {
    std::vector<int32_t> slots;  // of ranks
    bool shared = false;
};

// Slots of pictures at these times (in display order): each at the frame its time
// falls on, never before the one shown before it. With `mendRounding`, times
// rounded down a frame are mended: FFmpeg's setpts arithmetic (N/FRAME_RATE/TB)
// truncates some times, a few in a row, each onto the start of the frame before
// its own, the first of them onto the time of the picture before it (a muxer may
// keep them a tick apart), and leaves an empty frame after the last. Such a run,
// from a picture at the time of the one before to an empty frame, moves on by a
// frame. Pictures that merely come close together have no empty frame after them.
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
            if (last + 1 < n && own[last + 1] >= own[last] + 2) {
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

// The rate the slots are counted at, where the pictures fall, and whether some
// pictures still share a slot.
struct Timeline {
    Fraction clock;
    Placement placed;
};

// Rate: where the nominal rate (a variable-rate file's average) would put two
// pictures on one slot, the stream's own rate (`own`), or the smallest multiple of
// it up to kMaxSlotRate at which none share; failing that the nominal rate as it
// is. A constant-rate file keeps the nominal rate; an AVI its chunks. A time
// rounded down onto its neighbour's is moved on only at the stream's own rate: a
// finer rate is for pictures that really come closer together.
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
    if (!atNominal.shared) {
        return {nominal, atNominal};
    }
    for (int64_t m = 1; int64_t(own.num) * m <= int64_t(kMaxSlotRate) * own.den; ++m) {
        const Fraction clock{int(own.num * m), own.den};
        Placement placed = place(shown, facts.timeBase, clock, m == 1);
        if (!placed.shared) {
            return {clock, placed};
        }
    }
    return {nominal, atNominal};
}

// Ranks: from the sorted times where the packets carry presentation times, else
// from the picture types (or counted while decoding).
std::vector<int32_t> ranksOf(const std::vector<IndexedPacket>& packets,
                             const std::vector<int32_t>& order, bool ptsComplete, bool typesKnown) {
    if (!ptsComplete) {
        return reorderedRanks(packets, typesKnown);
    }
    std::vector<int32_t> ranks(order.size(), 0);
    for (std::size_t r = 0; r < order.size(); ++r) {
        ranks[std::size_t(order[r])] = int32_t(r);
    }
    return ranks;
}

// Length: through the last picture, the empty chunks after it where their time is
// sound, and an AVI's believed count (which includes the empty chunks at its end
// that the demuxer does not hand out).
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

}  // namespace

FrameIndex::FrameIndex(IndexFacts facts)
    : packets_(std::move(facts.packets)),
      packedPictures_(facts.packedPictures),
      timesMayJump_(facts.timesMayJump) {
    if (packets_.size() > std::size_t(kMaxFrames)) {
        packets_.resize(std::size_t(kMaxFrames));
    }
    if (packets_.empty()) {
        return;
    }
    keys_ = keyframesOf(packets_);
    // Lookups: find() names a packet read back from the file.
    byPos_ = sortedBy(packets_, posOf);
    byDts_ = sortedBy(packets_, dtsOf);
    byPts_ = sortedBy(packets_, ptsOf);

    const Fraction declared = slotClock(facts);
    Times times = timesOf(packets_, facts.timesMayJump && facts.typesKnown);
    const int64_t chunks = int64_t(packets_.size()) + facts.emptyPackets;
    const Capacity capacity = capacityOf(facts, declared, times, chunks);
    repairTimes(times, facts.timeBase, declared, capacity.maxFrames);
    const Pauses pauses = closeUpGaps(times, facts, packets_);
    const Fraction own = ownRate(facts, declared, pauses);
    const Fraction nominal = pauses.closed > 0 ? own : declared;
    const std::vector<int32_t> order = displayOrder(times.ts, packets_);
    Timeline timeline = timelineOf(facts, nominal, own, times, order);
    const Fraction clock = timeline.clock;
    sharedSlots_ = timeline.placed.shared;
    // An AVI's chunks are shown at its nominal rate, whatever its damaged header says.
    rate_ = facts.chunkPerFrame ? facts.frameRate : clock;
    rankOfPacket_ = ranksOf(packets_, order, times.ptsComplete, facts.typesKnown);
    // Keyframes' ranks, ascending, for seeking forward.
    for (DecodeIndex k : keys_) {
        keyRanks_.push_back(rankOf(k).value);
    }
    std::sort(keyRanks_.begin(), keyRanks_.end());
    const int64_t origin = times.ts[std::size_t(order.front())];
    slotOfRank_ = std::move(timeline.placed.slots);
    gapsClosed_ = pauses.closed + shortenPauses(slotOfRank_, pauses, facts.timeBase, clock);
    length_ = lengthOf(slotOfRank_.back(), times, origin, capacity, facts, declared, clock);
}

DisplayRank FrameIndex::rankOf(DecodeIndex i) const {
    return DisplayRank(rankOfPacket_.empty() ? i.value : rankOfPacket_[std::size_t(i.value)]);
}

DisplayRank FrameIndex::rankAt(Slot s) const {
    if (slotOfRank_.empty()) {
        return {};
    }
    auto it = std::upper_bound(slotOfRank_.begin(), slotOfRank_.end(), s.value);
    return DisplayRank(it == slotOfRank_.begin() ? 0 : int32_t(it - slotOfRank_.begin()) - 1);
}

int32_t FrameIndex::keyAtOrBefore(DisplayRank r) const {
    int32_t k = int32_t(keys_.size()) - 1;
    while (k > 0 && rankOf(keys_[std::size_t(k)]) > r) {
        --k;
    }
    return std::max(k, 0);
}

DisplayRank FrameIndex::keyRankAfter(DisplayRank r) const {
    auto it = std::upper_bound(keyRanks_.begin(), keyRanks_.end(), r.value);
    return it == keyRanks_.end() ? DisplayRank() : DisplayRank(*it);
}

DecodeIndex FrameIndex::find(int64_t pos, int64_t dts, int64_t pts) const {
    if (pos >= 0) {
        if (DecodeIndex i = lookUp(packets_, byPos_, posOf, pos); i.valid()) {
            return i;
        }
    }
    if (DecodeIndex i = lookUp(packets_, byDts_, dtsOf, dts); i.valid()) {
        return i;
    }
    return lookUp(packets_, byPts_, ptsOf, pts);
}

}  // namespace lumirack::engine
