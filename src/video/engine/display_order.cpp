// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/engine/display_order.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace lumirack::engine {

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

}  // namespace lumirack::engine
