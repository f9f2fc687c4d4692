// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame index: every coded picture of the video stream in decode order, which
// of them start a group of pictures, in which order they are shown, and which frame
// of the timeline each one fills. Built once at open by reading the packets (no
// decoding), from plain numbers: FFmpeg-free, so it can be tried on made-up packets.

#include <cstdint>
#include <vector>

#include "video/engine/frame_types.h"
#include "video/engine/index_facts.h"

namespace lumirack::engine {

class FrameIndex {
public:
    FrameIndex() = default;
    // Takes the facts; never fails (an index of no packets is empty).
    explicit FrameIndex(IndexFacts facts);

    bool empty() const { return slotOfRank_.empty(); }
    int32_t pictures() const { return int32_t(packets_.size()); }
    // Frames of the timeline.
    int32_t length() const { return length_; }
    // The timeline's frames a second: the nominal rate, or where pictures would
    // share a frame at it, the stream's own rate or the smallest multiple of it (up
    // to kMaxSlotRate) at which every picture has a frame of its own.
    Fraction rate() const { return rate_; }
    // Some pictures share a frame of the timeline and are never shown: they come
    // closer together than kMaxSlotRate allows.
    bool picturesShareSlots() const { return sharedSlots_; }
    // Gaps between pictures far longer than any pause, taken as damaged times and
    // closed up, and pauses shortened because together they would have made the
    // timeline far longer than its pictures (see closedUpTimes()): how many.
    int32_t gapsClosed() const { return gapsClosed_; }

    // Pictures whose times ran backward against the order the decoder shows them
    // in, which wins (see followDecoderOrder()): how many.
    int32_t timesBackward() const { return timesBackward_; }
    // Where times ran backward, the time laid along the decoder's order for the
    // picture of this packet, in the stream's time units; else kNoTime (its own
    // times stand).
    int64_t laidTime(DecodeIndex i) const {
        return laidTimes_.empty() ? kNoTime : laidTimes_[std::size_t(i.value)];
    }

    const IndexedPacket& packet(DecodeIndex i) const { return packets_[std::size_t(i.value)]; }
    // True when the container gave no display order: the decoder's output must then
    // be counted from a keyframe (rankOf() answers with the keyframe's index).
    bool ranksCounted() const { return rankOfPacket_.empty(); }
    // See IndexFacts::packedPictures.
    bool packedPictures() const { return packedPictures_; }
    // See IndexFacts::timesMayJump.
    bool timesMayJump() const { return timesMayJump_; }
    DisplayRank rankOf(DecodeIndex i) const;
    // The packet a picture is decoded from (the rank itself when ranks are counted).
    DecodeIndex packetOf(DisplayRank r) const;
    // The picture the timeline shows at this slot: the last one starting at or before it.
    DisplayRank rankAt(Slot s) const;
    Slot slotOf(DisplayRank r) const { return Slot(slotOfRank_[std::size_t(r.value)]); }

    // Keyframes in decode order; the first packet always counts as one.
    const std::vector<DecodeIndex>& keys() const { return keys_; }
    // The last keyframe (as a position in keys()) whose picture is shown at or
    // before the given rank; 0 when none is.
    int32_t keyAtOrBefore(DisplayRank r) const;
    // The first keyframe rank after the given rank, or an invalid rank when none.
    DisplayRank keyRankAfter(DisplayRank r) const;

    // Which packet a packet read from the file is: by file position, else by
    // timestamp. Where several packets share the position (an Ogg page's packets
    // all have the page's), the one of them with these times, failing those the one
    // of this size (negative: unknown). Invalid when it is none of ours, or which of
    // those it is cannot be told.
    DecodeIndex find(int64_t pos, int64_t dts, int64_t pts, int32_t size = -1) const;

private:
    // find() among the packets of one position, from..to of byPos_.
    DecodeIndex amongShared(std::vector<int32_t>::const_iterator from,
                            std::vector<int32_t>::const_iterator to, int64_t dts, int64_t pts,
                            int32_t size) const;

    std::vector<IndexedPacket> packets_;
    std::vector<int32_t> rankOfPacket_;
    std::vector<int32_t> packetOfRank_;
    std::vector<int32_t> slotOfRank_;
    std::vector<DecodeIndex> keys_;
    std::vector<int32_t> keyRanks_;  // ascending
    // Decode indexes sorted by position, dts and pts, for find().
    std::vector<int32_t> byPos_, byDts_, byPts_;
    int32_t length_ = 0;
    Fraction rate_{25, 1};
    bool sharedSlots_ = false;
    int32_t gapsClosed_ = 0;
    int32_t timesBackward_ = 0;
    std::vector<int64_t> laidTimes_;  // of packets, where times ran backward
    bool packedPictures_ = true;
    bool timesMayJump_ = false;
};

}  // namespace lumirack::engine
