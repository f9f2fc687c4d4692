// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame index: every coded picture of the video stream in decode order, which
// of them start a group of pictures, in which order they are shown, and which frame
// of the timeline each one fills. Built once at open by reading the packets (no
// decoding), from plain numbers: FFmpeg-free, so it can be tried on made-up packets.

#include <cstdint>
#include <limits>
#include <vector>

#include "video/engine/frame_types.h"

namespace lumirack::engine {

// A timestamp the container did not give (FFmpeg's AV_NOPTS_VALUE).
constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();
constexpr int32_t kMaxFrames = 0x7FFFFFFF;

struct Fraction {
    int num = 1;
    int den = 1;
};

// The most slots a second the timeline takes to give every picture its own.
constexpr int kMaxSlotRate = 240;

// One coded picture (a non-empty packet of the video stream).
struct IndexedPacket {
    int64_t dts = kNoTime;
    int64_t pts = kNoTime;
    int64_t pos = -1;  // byte offset in the file, -1 when unknown
    int32_t size = 0;  // bytes: a piece of a packet read after a seek has fewer
    bool key = false;
    // A B-frame, shown at once rather than after the next reference (where known).
    bool bframe = false;
    // Where the picture comes in display order among those since the keyframe
    // before it, as its coded header says (H.264's picture order count), or -1:
    // it orders pictures that the container gives one time.
    int32_t shownAs = -1;
};

// What reading the file told, besides the packets themselves.
struct IndexFacts {
    std::vector<IndexedPacket> packets;  // in decode order
    // Every packet's picture type is known (MPEG-4 Part 2 pictures say so).
    bool typesKnown = false;
    // The decoder must unpack the packets (MPEG-4 Part 2 with pictures packed two to
    // a packet, or where that could not be ruled out).
    bool packedPictures = true;
    // Empty packets (an AVI's repeat chunks): how many, and the last one's time.
    int64_t emptyPackets = 0;
    int64_t lastEmptyTime = kNoTime;
    Fraction timeBase{1, 25};   // seconds per unit of the packets' times
    Fraction frameRate{25, 1};  // the nominal rate
    // The stream's own frame rate, where it is known and differs from the nominal
    // one (a variable-rate file's nominal rate is its average); {0, 0} when unknown.
    Fraction streamRate{0, 0};
    // The stream's length as the container declares it, in frames, or -1. Believed
    // only for an AVI (see chunkPerFrame): elsewhere it is one number that damage
    // changes, where the pictures' times are many.
    int64_t declaredFrames = -1;
    // An AVI counts one chunk per frame, empty ones included: its declared count
    // is believed near what the packets say, and bounds their times.
    bool chunkPerFrame = false;
    // The container's times may jump (recordings joined end to end, a clock
    // restarted) and are partly the demuxer's guesses, and its packets have no
    // index: an MPEG program or transport stream. Where the pictures' types give
    // the display order, the timeline then counts the pictures one frame each, and
    // the decoder finds its way by byte positions.
    bool timesMayJump = false;
};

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

    const IndexedPacket& packet(DecodeIndex i) const { return packets_[std::size_t(i.value)]; }
    // True when the container gave no display order: the decoder's output must then
    // be counted from a keyframe (rankOf() answers with the keyframe's index).
    bool ranksCounted() const { return rankOfPacket_.empty(); }
    // See IndexFacts::packedPictures.
    bool packedPictures() const { return packedPictures_; }
    // See IndexFacts::timesMayJump.
    bool timesMayJump() const { return timesMayJump_; }
    DisplayRank rankOf(DecodeIndex i) const;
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
    // timestamp. Invalid when it is none of ours.
    DecodeIndex find(int64_t pos, int64_t dts, int64_t pts) const;

private:
    std::vector<IndexedPacket> packets_;
    std::vector<int32_t> rankOfPacket_;
    std::vector<int32_t> slotOfRank_;
    std::vector<DecodeIndex> keys_;
    std::vector<int32_t> keyRanks_;  // ascending
    // Decode indexes sorted by position, dts and pts, for find().
    std::vector<int32_t> byPos_, byDts_, byPts_;
    int32_t length_ = 0;
    Fraction rate_{25, 1};
    bool sharedSlots_ = false;
    int32_t gapsClosed_ = 0;
    bool packedPictures_ = true;
    bool timesMayJump_ = false;
};

// The pure steps the index is built from, open for testing.

// Display ranks of packets whose containers give no complete presentation times:
// a reference picture is shown when the next reference arrives, the others at once.
// Empty when nothing tells the order (it must then be counted while decoding).
std::vector<int32_t> reorderedRanks(const std::vector<IndexedPacket>& packets, bool typesKnown);

// Times in decode order with damaged ones mended: a time that puts its picture
// beyond the frames the container can hold (`maxFrames` slots after the first
// picture; no bound when negative) is taken as damage, and the picture keeps its
// place one frame after the one decoded before it. `frame` is one frame in time units.
std::vector<int64_t> mendedTimes(std::vector<int64_t> times, int64_t frame, int64_t maxFrames,
                                 const Fraction& timeBase, const Fraction& frameRate);

// The pictures' typical spacing: the shorter middle one of the gaps between their
// times in display order, in time units (at least 1). With a single gap, which
// may be damage itself, no longer than `streamSpacing` (where that is positive).
int64_t typicalSpacing(std::vector<int64_t> times, int64_t streamSpacing);

// Times in decode order with the gaps that damage makes closed up. The times fall
// into stretches, each going on from the latest time in it by no more than
// reordering explains. A stretch that jumps out and back (an older one goes on
// after it), back in time, or forward by more than `longest` is damage: it is
// moved to follow, one `spacing` on, the pictures decoded before it: by the decode
// times, where they are given (`decodeTimes`, one a time, or empty) and jumped with
// the times. A jump forward by less is a pause and stays. `closed` counts the
// stretches moved.
struct ClosedTimes {
    std::vector<int64_t> times;
    int32_t closed = 0;
};
ClosedTimes closedUpTimes(std::vector<int64_t> times, int64_t spacing, int64_t longest,
                          const std::vector<int64_t>& decodeTimes = {});

}  // namespace lumirack::engine
