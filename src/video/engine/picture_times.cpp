// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/engine/picture_times.h"

namespace lumirack::engine {

// Picks one time per packet: its presentation time when every packet has one, else its decode time
// when every packet has that, else its place in decode order, which `untimed` always forces. With
// no packets, both flags come out true (unless `untimed`) and `ts` is empty.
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

}  // namespace lumirack::engine
