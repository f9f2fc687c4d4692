// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/engine/frame_index.h"

#include <algorithm>

#include "video/engine/damaged_times.h"
#include "video/engine/display_order.h"
#include "video/engine/picture_times.h"
#include "video/engine/timeline_slots.h"

namespace lumirack::engine {

namespace {

// Decode indexes sorted by one of the packets' keys, those without one left out.
template <typename Key>
std::vector<int32_t> sortedBy(const std::vector<IndexedPacket>& packets, Key key) {
    std::vector<int32_t> order;
    for (int32_t i = 0; i < int32_t(packets.size()); ++i) {
        if (key(packets[std::size_t(i)]) != kNoTime) {
            order.push_back(i);
        }
    }
    // The sort is stable, so packets with equal keys stay in decode order, and lookUp's
    // lower_bound finds the earliest-decoded of them.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return key(packets[std::size_t(a)]) < key(packets[std::size_t(b)]);
    });
    return order;
}

// Binary search of order for a packet whose key equals wanted exactly. The answer is invalid when
// wanted is kNoTime or no packet has that key. Where several share it, the lowest decode index
// wins.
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

// Negative (unknown) positions become kNoTime, so sortedBy leaves those packets out of byPos_ just
// as it leaves out missing times.
int64_t posOf(const IndexedPacket& p) {
    return p.pos >= 0 ? p.pos : kNoTime;
}
// Orders decode indexes (those of byPos_) and positions by the packets' positions.
struct PositionOrder {
    const std::vector<IndexedPacket>& packets;
    // Both argument orders are needed because equal_range compares element against value for its
    // lower bound and value against element for its upper bound.
    bool operator()(int32_t i, int64_t pos) const { return posOf(packets[std::size_t(i)]) < pos; }
    bool operator()(int64_t pos, int32_t i) const { return pos < posOf(packets[std::size_t(i)]); }
};

int64_t dtsOf(const IndexedPacket& p) {
    return p.dts;
}
int64_t ptsOf(const IndexedPacket& p) {
    return p.pts;
}

// Keyframes: where decoding can start and give whole pictures; the first packet
// always is one.
std::vector<DecodeIndex> keyframesOf(const std::vector<IndexedPacket>& packets) {
    std::vector<DecodeIndex> keys;
    for (int32_t i = 0; i < int32_t(packets.size()); ++i) {
        // A keyframe whose decoding would not give whole pictures is not offered as a place to
        // start.
        if (packets[std::size_t(i)].key && packets[std::size_t(i)].cleanStart) {
            keys.push_back(DecodeIndex(i));
        }
    }
    // Packet 0 goes in front even when it is no clean keyframe, so a search back always ends
    // somewhere. For example, clean keyframes at 5 and 9 give keys 0, 5, 9.
    if (keys.empty() || keys.front().value != 0) {
        keys.insert(keys.begin(), DecodeIndex(0));
    }
    return keys;
}

}  // namespace

FrameIndex::FrameIndex(IndexFacts facts)
    : packets_(std::move(facts.packets)),
      packedPictures_(facts.packedPictures),
      timesMayJump_(facts.timesMayJump) {
    // Packets past kMaxFrames are dropped, so every decode index and rank fits in int32_t.
    if (packets_.size() > std::size_t(kMaxFrames)) {
        packets_.resize(std::size_t(kMaxFrames));
    }
    // With no packets, slotOfRank_ stays empty: empty() is true and rankAt() answers an invalid
    // rank.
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
    // Empty packets (an AVI's repeat chunks) are counted as chunks alongside the pictures when the
    // capacity is worked out.
    const int64_t chunks = int64_t(packets_.size()) + facts.emptyPackets;
    const Capacity capacity = capacityOf(facts, declared, times, chunks);
    repairTimes(times, facts.timeBase, declared, capacity.maxFrames);
    const Pauses pauses = closeUpGaps(times, facts, packets_);
    const Fraction own = ownRate(facts, declared, pauses);
    // The stream's own rate replaces the declared one only where closeUpGaps closed at least one
    // gap.
    const Fraction nominal = pauses.closed > 0 ? own : declared;
    std::vector<int32_t> order = displayOrder(times.ts, packets_);
    // Where the times may jump, they are damage of another kind (see IndexFacts);
    // decode times alone are in decode order and give no display order at all.
    if (times.ptsComplete && !facts.timesMayJump) {
        timesBackward_ = followDecoderOrder(times.ts, packets_, order);
        // laidTimes_ is kept only when some time ran backward; otherwise it stays empty and
        // laidTime() answers kNoTime.
        if (timesBackward_ > 0) {
            laidTimes_ = times.ts;
        }
    }
    Timeline timeline = timelineOf(facts, nominal, own, times, order);
    const Fraction clock = timeline.clock;
    sharedSlots_ = timeline.placed.shared;
    // An AVI's chunks are shown at its nominal rate, whatever its damaged header says.
    rate_ = facts.chunkPerFrame ? facts.frameRate : clock;
    rankOfPacket_ = ranksOf(packets_, order, times.ptsComplete, facts.typesKnown);
    // Inverts rankOfPacket_ into a rank-to-packet table. Ranks that are negative or beyond the
    // table are skipped, leaving -1, which packetOf() turns into an invalid index. With counted
    // ranks both tables stay empty.
    packetOfRank_.assign(rankOfPacket_.size(), -1);
    for (std::size_t d = 0; d < rankOfPacket_.size(); ++d) {
        const int32_t r = rankOfPacket_[d];
        if (r >= 0 && std::size_t(r) < packetOfRank_.size()) {
            packetOfRank_[std::size_t(r)] = int32_t(d);
        }
    }
    // Keyframes' ranks, ascending, for seeking forward.
    for (DecodeIndex k : keys_) {
        keyRanks_.push_back(rankOf(k).value);
    }
    // A keyframe's display rank need not rise with its decode order, so the ranks are sorted for
    // keyRankAfter's binary search.
    std::sort(keyRanks_.begin(), keyRanks_.end());
    const int64_t origin = times.ts[std::size_t(order.front())];
    slotOfRank_ = std::move(timeline.placed.slots);
    // The count covers both the gaps closeUpGaps closed and the pauses shortenPauses shortened in
    // slotOfRank_.
    gapsClosed_ = pauses.closed + shortenPauses(slotOfRank_, pauses, facts.timeBase, clock);
    length_ = lengthOf(slotOfRank_.back(), times, origin, capacity, facts, declared, clock);
}

DisplayRank FrameIndex::rankOf(DecodeIndex i) const {
    return DisplayRank(rankOfPacket_.empty() ? i.value : rankOfPacket_[std::size_t(i.value)]);
}

DecodeIndex FrameIndex::packetOf(DisplayRank r) const {
    if (packetOfRank_.empty()) {
        return DecodeIndex(r.value);
    }
    // A negative rank or one past the table gives an invalid index instead of reading outside
    // packetOfRank_.
    return r.valid() && std::size_t(r.value) < packetOfRank_.size()
               ? DecodeIndex(packetOfRank_[std::size_t(r.value)])
               : DecodeIndex();
}

DisplayRank FrameIndex::rankAt(Slot s) const {
    if (slotOfRank_.empty()) {
        return {};
    }
    // slotOfRank_ must be ascending for this search. upper_bound finds the first picture starting
    // after s, and the picture before it is the one shown. For example, slots {0, 2, 5} and s = 3
    // land on index 2, giving rank 1. A slot before the first picture's start still gives rank 0.
    auto it = std::upper_bound(slotOfRank_.begin(), slotOfRank_.end(), s.value);
    return DisplayRank(it == slotOfRank_.begin() ? 0 : int32_t(it - slotOfRank_.begin()) - 1);
}

int32_t FrameIndex::keyAtOrBefore(DisplayRank r) const {
    // Walks back through keys() in decode order until a keyframe's rank is not after r. The walk
    // stops at position 0, packet 0, without testing its rank.
    int32_t k = int32_t(keys_.size()) - 1;
    while (k > 0 && rankOf(keys_[std::size_t(k)]) > r) {
        --k;
    }
    return std::max(k, 0);
}

DisplayRank FrameIndex::keyRankAfter(DisplayRank r) const {
    // For example, key ranks {0, 30, 60} with r = 30 give 60, and r = 60 gives an invalid rank.
    auto it = std::upper_bound(keyRanks_.begin(), keyRanks_.end(), r.value);
    return it == keyRanks_.end() ? DisplayRank() : DisplayRank(*it);
}

DecodeIndex FrameIndex::find(int64_t pos, int64_t dts, int64_t pts, int32_t size) const {
    // The position is tried first, since it names a single packet unless a page's packets share
    // it. The dts and then the pts are fallbacks when the position is unknown or matches none.
    if (pos >= 0) {
        const auto [from, to] =
            std::equal_range(byPos_.begin(), byPos_.end(), pos, PositionOrder{packets_});
        if (to - from == 1) {
            return DecodeIndex(*from);
        }
        if (to != from) {
            // The first of them would do for a seek that lands on a page's start, and
            // name the wrong packet for one that lands on a keyframe later in it.
            return amongShared(from, to, dts, pts, size);
        }
    }
    // A time held by several packets resolves to the earliest-decoded of them (see lookUp).
    if (DecodeIndex i = lookUp(packets_, byDts_, dtsOf, dts); i.valid()) {
        return i;
    }
    return lookUp(packets_, byPts_, ptsOf, pts);
}

DecodeIndex FrameIndex::amongShared(std::vector<int32_t>::const_iterator from,
                                    std::vector<int32_t>::const_iterator to, int64_t dts,
                                    int64_t pts, int32_t size) const {
    // Gives the single packet in from..to that matches. No match, or two or more, gives invalid,
    // so an ambiguous test falls through to the next one.
    const auto only = [&](auto same) {
        DecodeIndex found;
        for (auto it = from; it != to; ++it) {
            if (same(packets_[std::size_t(*it)])) {
                if (found.valid()) {
                    return DecodeIndex();
                }
                found = DecodeIndex(*it);
            }
        }
        return found;
    };
    // The tests run dts, pts, then size, each skipped when unknown. For example, a page holding
    // dts 10 and 20, asked for 20, gives the second packet.
    if (dts != kNoTime) {
        if (DecodeIndex i = only([&](const IndexedPacket& p) { return p.dts == dts; }); i.valid()) {
            return i;
        }
    }
    if (pts != kNoTime) {
        if (DecodeIndex i = only([&](const IndexedPacket& p) { return p.pts == pts; }); i.valid()) {
            return i;
        }
    }
    // Size comes last: a piece of a packet read after a seek is smaller and matches none.
    if (size >= 0) {
        return only([&](const IndexedPacket& p) { return p.size == size; });
    }
    return {};
}

}  // namespace lumirack::engine
