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

FrameIndex::FrameIndex(IndexFacts facts) : packets_(std::move(facts.packets)) {
    if (packets_.size() > std::size_t(kMaxFrames)) {
        packets_.resize(std::size_t(kMaxFrames));
    }
    const int32_t count = int32_t(packets_.size());
    if (count == 0) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (packets_[std::size_t(i)].key) {
            keys_.push_back(DecodeIndex(i));
        }
    }
    if (keys_.empty() || keys_.front().value != 0) {
        // The first packet is where decoding starts, whatever its flag says.
        keys_.insert(keys_.begin(), DecodeIndex(0));
    }
    byPos_ = sortedBy(packets_, posOf);
    byDts_ = sortedBy(packets_, dtsOf);
    byPts_ = sortedBy(packets_, ptsOf);

    const auto hasPts = [](const IndexedPacket& p) { return p.pts != kNoTime; };
    const auto hasDts = [](const IndexedPacket& p) { return p.dts != kNoTime; };
    const bool ptsComplete = std::all_of(packets_.begin(), packets_.end(), hasPts);
    const bool dtsComplete = std::all_of(packets_.begin(), packets_.end(), hasDts);
    const bool timed = ptsComplete || dtsComplete;

    // Presentation times: the packets' own where every packet has one; else the
    // pictures are shown in the order of their decode times' sorted values (AVI
    // keeps one picture per time slot and no presentation times).
    std::vector<int64_t> ts(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const IndexedPacket& p = packets_[std::size_t(i)];
        ts[std::size_t(i)] = ptsComplete ? p.pts : dtsComplete ? p.dts : i;
    }
    // How many frames the container can hold: an AVI one per chunk (its declared
    // count believed while it stays near that, or while its last picture's time
    // bears it out: the demuxer does not hand out the empty chunks its index
    // lists, so a file of mostly repeats says so only by its times); others as long
    // as they say they are.
    const int64_t chunks = int64_t(count) + facts.emptyPackets;
    int64_t maxFrames = -1;
    if (facts.chunkPerFrame) {
        maxFrames = chunks;
        const bool borneOut = dtsComplete && [&] {
            const int64_t last =
                framesBetween(ts.front(), ts.back(), facts.timeBase, facts.frameRate) + 1;
            return last <= facts.declaredFrames && facts.declaredFrames <= last + 250;
        }();
        if (facts.declaredFrames > chunks &&
            (facts.declaredFrames <= 2 * chunks + 250 || borneOut)) {
            maxFrames = facts.declaredFrames;
        }
    } else if (facts.declaredFrames >= 0) {
        maxFrames = std::max(chunks, facts.declaredFrames);
    }

    if (timed) {
        const long double unitsPerFrame =
            static_cast<long double>(facts.timeBase.den) * facts.frameRate.den /
            (static_cast<long double>(facts.timeBase.num) * facts.frameRate.num);
        const int64_t frame =
            std::max<int64_t>(1, std::llround(std::min<long double>(unitsPerFrame, 1e12L)));
        ts = mendedTimes(std::move(ts), frame, maxFrames, facts.timeBase, facts.frameRate);
    }
    std::vector<int32_t> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return ts[std::size_t(a)] < ts[std::size_t(b)]; });
    if (ptsComplete) {
        rankOfPacket_.assign(std::size_t(count), 0);
        for (int32_t r = 0; r < count; ++r) {
            rankOfPacket_[std::size_t(order[std::size_t(r)])] = r;
        }
    } else {
        rankOfPacket_ = reorderedRanks(packets_, facts.typesKnown);
    }
    for (DecodeIndex k : keys_) {
        keyRanks_.push_back(rankOf(k).value);
    }
    std::sort(keyRanks_.begin(), keyRanks_.end());

    const int64_t origin = ts[std::size_t(order.front())];
    slotOfRank_.resize(std::size_t(count));
    for (int32_t r = 0; r < count; ++r) {
        const int32_t slot =
            timed ? toSlot(framesBetween(origin, ts[std::size_t(order[std::size_t(r)])],
                                         facts.timeBase, facts.frameRate))
                  : r;
        slotOfRank_[std::size_t(r)] =
            r == 0 ? slot : std::max(slot, slotOfRank_[std::size_t(r) - 1]);
    }
    int64_t end = int64_t(slotOfRank_.back()) + 1;
    if (facts.lastEmptyTime != kNoTime && dtsComplete) {
        // Empty chunks after the last picture are frames too, where their time is sound.
        const int64_t emptyEnd =
            framesBetween(origin, facts.lastEmptyTime, facts.timeBase, facts.frameRate) + 1;
        if (maxFrames < 0 || emptyEnd <= maxFrames) {
            end = std::max(end, emptyEnd);
        }
    }
    // An AVI's own count includes the empty chunks at its end that the demuxer does
    // not hand out; believe it while it stays near what the packets say.
    if (facts.chunkPerFrame && dtsComplete && facts.declaredFrames > end &&
        (facts.declaredFrames <= 2 * end + 250 || facts.declaredFrames == maxFrames)) {
        end = facts.declaredFrames;
    }
    length_ = int32_t(std::min<int64_t>(end, kMaxFrames));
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
