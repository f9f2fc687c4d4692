// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the frame index is built from: the video stream's coded pictures as plain
// numbers, and what reading the file told besides. FFmpeg-free, so that the index
// can be tried on made-up packets.

#include <cstdint>
#include <limits>
#include <vector>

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
    // Decoding begun at this keyframe gives whole pictures from it on (see
    // clean_starts.h): a keyframe that is none is no place to start.
    bool cleanStart = true;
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

}  // namespace lumirack::engine
