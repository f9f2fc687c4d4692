// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/frame_index.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace lumirack::engine {

namespace {

// Frames between two times, rounded to the nearest; never overflows.
int64_t framesBetween(int64_t from, int64_t to, const Fraction& timeBase, const Fraction& rate) {
    const long double units = static_cast<long double>(static_cast<__int128>(to) - from);
    const long double frames =
        units * timeBase.num * rate.num / (static_cast<long double>(timeBase.den) * rate.den);
    const long double limit = static_cast<long double>(std::numeric_limits<int64_t>::max() / 2);
    return int64_t(std::llround(std::clamp(frames, -limit, limit)));
}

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

namespace {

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
// mostly repeats says so only by its times). Others hold as much as they declare.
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
    } else if (facts.declaredFrames >= 0) {
        c.maxFrames = std::max(chunks, facts.declaredFrames);
    }
    return c;
}

// Repairs: times beyond the capacity are damage, not pauses.
void repairTimes(Times& t, const Fraction& timeBase, const Fraction& clock, int64_t maxFrames) {
    if (!t.timed()) {
        return;
    }
    const long double unitsPerFrame = static_cast<long double>(timeBase.den) * clock.den /
                                      (static_cast<long double>(timeBase.num) * clock.num);
    const int64_t frame =
        std::max<int64_t>(1, std::llround(std::min<long double>(unitsPerFrame, 1e12L)));
    t.ts = mendedTimes(std::move(t.ts), frame, maxFrames, timeBase, clock);
}

// Display order: packets sorted by their (mended) times.
std::vector<int32_t> displayOrder(const std::vector<int64_t>& ts) {
    std::vector<int32_t> order(ts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return ts[std::size_t(a)] < ts[std::size_t(b)]; });
    return order;
}

// Whether two pictures, their times in display order, fall on one slot at `clock`.
bool picturesShare(const std::vector<int64_t>& shown, const Fraction& timeBase,
                   const Fraction& clock) {
    int64_t last = std::numeric_limits<int64_t>::min();
    for (int64_t t : shown) {
        const int64_t slot = framesBetween(shown.front(), t, timeBase, clock);
        if (slot <= last) {
            return true;
        }
        last = slot;
    }
    return false;
}

// The rate the slots are counted at, and whether some pictures still share one.
struct SlotRate {
    Fraction clock;
    bool shared = false;
};

// Rate: where the nominal rate (a variable-rate file's average) would put two
// pictures on one slot, the stream's own rate, or the smallest multiple of it up to
// kMaxSlotRate at which none share; failing that the nominal rate as it is. A
// constant-rate file keeps the nominal rate; an AVI its chunks.
SlotRate slotRateOf(const IndexFacts& facts, const Fraction& nominal, const Times& times,
                    const std::vector<int32_t>& order) {
    if (facts.chunkPerFrame || !times.timed()) {
        return {nominal, false};
    }
    std::vector<int64_t> shown(order.size());
    for (std::size_t r = 0; r < order.size(); ++r) {
        shown[r] = times.ts[std::size_t(order[r])];
    }
    if (!picturesShare(shown, facts.timeBase, nominal)) {
        return {nominal, false};
    }
    const Fraction base =
        facts.streamRate.num > 0 && facts.streamRate.den > 0 ? facts.streamRate : nominal;
    for (int64_t m = 1; int64_t(base.num) * m <= int64_t(kMaxSlotRate) * base.den; ++m) {
        const Fraction clock{int(base.num * m), base.den};
        if (!picturesShare(shown, facts.timeBase, clock)) {
            return {clock, false};
        }
    }
    return {nominal, true};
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

// Slots: each picture at the frame its time falls on, never before the one shown
// before it; untimed pictures one frame each.
std::vector<int32_t> slotsOf(const std::vector<int32_t>& order, const Times& times, int64_t origin,
                             const Fraction& timeBase, const Fraction& clock) {
    std::vector<int32_t> slots(order.size());
    for (std::size_t r = 0; r < order.size(); ++r) {
        const int32_t slot =
            times.timed()
                ? toSlot(framesBetween(origin, times.ts[std::size_t(order[r])], timeBase, clock))
                : int32_t(r);
        slots[r] = r == 0 ? slot : std::max(slot, slots[r - 1]);
    }
    return slots;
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

    const Fraction nominal = slotClock(facts);
    Times times = timesOf(packets_, facts.timesMayJump && facts.typesKnown);
    const int64_t chunks = int64_t(packets_.size()) + facts.emptyPackets;
    const Capacity capacity = capacityOf(facts, nominal, times, chunks);
    repairTimes(times, facts.timeBase, nominal, capacity.maxFrames);
    const std::vector<int32_t> order = displayOrder(times.ts);
    const SlotRate slotRate = slotRateOf(facts, nominal, times, order);
    const Fraction clock = slotRate.clock;
    sharedSlots_ = slotRate.shared;
    // An AVI's chunks are shown at its nominal rate, whatever its damaged header says.
    rate_ = facts.chunkPerFrame ? facts.frameRate : clock;
    rankOfPacket_ = ranksOf(packets_, order, times.ptsComplete, facts.typesKnown);
    // Keyframes' ranks, ascending, for seeking forward.
    for (DecodeIndex k : keys_) {
        keyRanks_.push_back(rankOf(k).value);
    }
    std::sort(keyRanks_.begin(), keyRanks_.end());
    const int64_t origin = times.ts[std::size_t(order.front())];
    slotOfRank_ = slotsOf(order, times, origin, facts.timeBase, clock);
    length_ = lengthOf(slotOfRank_.back(), times, origin, capacity, facts, nominal, clock);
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
