// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/engine/display_order.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace lumirack::engine {

std::vector<int32_t> reorderedRanks(const std::vector<IndexedPacket>& packets, bool typesKnown) {
    const bool anyPts = std::any_of(packets.begin(), packets.end(),
                                    [](const IndexedPacket& p) { return p.pts != kNoTime; });
    // With no picture types and no presentation time on any packet, nothing tells the order, so
    // the ranks are left to be counted while decoding.
    if (!typesKnown && !anyPts) {
        return {};
    }
    std::vector<int32_t> ranks(packets.size(), 0);
    int32_t next = 0;
    // The decode index of the reference picture still held back; -1 while none is held.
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

std::vector<int32_t> displayOrder(const std::vector<int64_t>& ts,
                                  const std::vector<IndexedPacket>& packets) {
    std::vector<int32_t> order(ts.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<int32_t> group(ts.size(), 0);
    // The group goes up at each keyframe after the first, so tied times sort by coded order only
    // within one keyframe's pictures.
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

int32_t followDecoderOrder(std::vector<int64_t>& ts, const std::vector<IndexedPacket>& packets,
                           std::vector<int32_t>& order) {
    const std::size_t n = packets.size();
    const auto counted = std::count_if(packets.begin(), packets.end(),
                                       [](const IndexedPacket& p) { return p.shownAs >= 0; });
    // Counts read for most pictures, or none to go by (not H.264, or damaged).
    if (n < 2 || ts.size() != n || order.size() != n || std::size_t(counted) * 2 < n) {
        return 0;
    }
    std::vector<int32_t> group(n, 0);
    std::vector<int64_t> count(n, -1);
    int64_t latest = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const int32_t own = packets[i].shownAs;
        if (i > 0) {
            // An IDR picture starts the counts again; one the container does not
            // flag as a keyframe still says so by a count of 0.
            const bool restarts =
                own >= 0 && (packets[i].key ? own <= latest : own == 0 && latest > 0);
            group[i] = group[i - 1] + (restarts ? 1 : 0);
            if (restarts) {
                latest = -1;
            }
        }
        // A picture without a count takes the previous one's within its group; the first picture
        // of a group without one gets -1.
        count[i] = own >= 0 ? own : (i > 0 && group[i] == group[i - 1] ? count[i - 1] : -1);
        latest = std::max(latest, count[i]);
    }
    std::vector<int32_t> shown(n);
    std::iota(shown.begin(), shown.end(), 0);
    // A stable sort keeps decode order among equal counts.
    std::stable_sort(shown.begin(), shown.end(), [&](int32_t a, int32_t b) {
        const std::size_t i = std::size_t(a);
        const std::size_t j = std::size_t(b);
        return std::tuple(group[i], count[i]) < std::tuple(group[j], count[j]);
    });
    int32_t backward = 0;
    // Counts adjacent pairs in count order whose times fall. With times 0 3 2 1 and counts 0 6 2
    // 4, that order is 0 2 1 3, giving one drop.
    for (std::size_t r = 1; r < n; ++r) {
        if (ts[std::size_t(shown[r])] < ts[std::size_t(shown[r - 1])]) {
            ++backward;
        }
    }
    if (backward == 0) {
        return 0;
    }
    std::vector<int64_t> sorted = ts;
    std::sort(sorted.begin(), sorted.end());
    // Traced on that example, the sorted times 0 1 2 3 are handed out along the count order,
    // making ts 0 3 1 2.
    for (std::size_t r = 0; r < n; ++r) {
        ts[std::size_t(shown[r])] = sorted[r];
    }
    order = std::move(shown);
    return backward;
}

std::vector<int32_t> ranksOf(const std::vector<IndexedPacket>& packets,
                             const std::vector<int32_t>& order, bool ptsComplete, bool typesKnown) {
    if (!ptsComplete) {
        return reorderedRanks(packets, typesKnown);
    }
    std::vector<int32_t> ranks(order.size(), 0);
    // Inverts the order: order 2 0 1 gives ranks 1 2 0.
    for (std::size_t r = 0; r < order.size(); ++r) {
        ranks[std::size_t(order[r])] = int32_t(r);
    }
    return ranks;
}

}  // namespace lumirack::engine
