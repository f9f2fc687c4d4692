// SPDX-License-Identifier: GPL-3.0-or-later
// The frame index on made-up packets: display order, timeline slots and length
// from what containers say, damaged times included.

#include "video/engine/frame_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

using namespace lumirack::engine;

namespace {

struct Row {
    const char* name;
    IndexFacts facts;
    std::vector<int32_t> ranks;  // of packets in decode order; empty: counted while decoding
    std::vector<int32_t> slots;  // of ranks
    int32_t length;
    int32_t closed = 0;    // gaps taken as damage and closed up, or shortened
    int32_t backward = 0;  // pictures whose times ran backward against the decoder's order
};

void PrintTo(const Row& r, std::ostream* os) {
    *os << r.name;
}

IndexedPacket at(int64_t dts, int64_t pts = kNoTime, bool key = false, bool bframe = false) {
    IndexedPacket p;
    p.dts = dts;
    p.pts = pts;
    p.key = key;
    p.bframe = bframe;
    return p;
}

// An AVI stream: one chunk per frame at 25 a second, decode times only.
IndexFacts avi(std::vector<int64_t> dts, int64_t declared = -1) {
    IndexFacts f;
    for (int64_t d : dts) {
        f.packets.push_back(at(d, kNoTime, f.packets.empty()));
    }
    f.timeBase = {1, 25};
    f.chunkPerFrame = true;
    f.declaredFrames = declared;
    return f;
}

// Pictures with presentation times in milliseconds, in decode order, nominally at
// `average` a second, the stream's own rate `own`.
IndexFacts presented(const std::vector<int64_t>& ms, Fraction average, Fraction own) {
    IndexFacts f;
    for (int64_t t : ms) {
        f.packets.push_back(at(kNoTime, t, f.packets.empty()));
    }
    f.timeBase = {1, 1000};
    f.frameRate = average;
    f.streamRate = own;
    return f;
}

std::vector<Row> rows() {
    std::vector<Row> all;
    all.push_back({"intra_avi", avi({0, 1, 2, 3, 4}, 5), {}, {0, 1, 2, 3, 4}, 5});
    {
        // Times and decode times that start again halfway, without a keyframe (two
        // recordings cut together): within reordering's reach of the first half, but
        // decode times never go back, so the second half follows the first.
        IndexFacts f = presented({0, 40, 80, 120, 0, 40, 80, 120}, {25, 1}, {25, 1});
        for (IndexedPacket& p : f.packets) {
            p.dts = p.pts;
        }
        all.push_back({"decode_times_start_again_halfway",
                       f,
                       {0, 1, 2, 3, 4, 5, 6, 7},
                       {0, 1, 2, 3, 4, 5, 6, 7},
                       8,
                       1});
    }
    {
        // One picture in five; empty chunks keep the gaps and the end.
        IndexFacts f = avi({0, 5, 10}, 15);
        f.emptyPackets = 12;
        f.lastEmptyTime = 14;
        all.push_back({"gaps_avi", f, {}, {0, 5, 10}, 15});
    }
    all.push_back({"declared_count_near", avi({0, 1, 2, 3}, 6), {}, {0, 1, 2, 3}, 6});
    all.push_back({"declared_count_absurd", avi({0, 1, 2, 3}, 1000000), {}, {0, 1, 2, 3}, 4});
    // Mostly empty chunks that the demuxer does not hand out: the times and the
    // declared count bear each other out, however few the pictures.
    all.push_back({"mostly_repeats_avi",
                   avi({0, 1, 13, 14, 400, 443}, 444),
                   {},
                   {0, 1, 13, 14, 400, 443},
                   444});
    all.push_back({"mostly_repeats_empty_end_avi",
                   avi({0, 1, 13, 14, 400}, 444),
                   {},
                   {0, 1, 13, 14, 400},
                   444});
    // Not when the count goes far beyond the last picture: then the times are damage.
    all.push_back(
        {"declared_count_beyond_times", avi({0, 1, 300, 301}, 100000), {}, {0, 1, 2, 3}, 4});
    {
        // Presentation times in a millisecond time base, B-frames reordered.
        IndexFacts f;
        f.packets = {at(-40, 0, true), at(0, 120), at(40, 40), at(80, 80)};
        f.timeBase = {1, 1000};
        f.declaredFrames = 4;
        all.push_back({"bframes_mp4", f, {0, 3, 1, 2}, {0, 1, 2, 3}, 4});
    }
    {
        // MPEG-4 Part 2 in AVI: the pictures' own types give the order.
        IndexFacts f = avi({0, 1, 2, 3, 4}, 5);
        f.packets[2].bframe = f.packets[4].bframe = true;
        f.typesKnown = true;
        all.push_back({"mpeg4_types_avi", f, {0, 2, 1, 4, 3}, {0, 1, 2, 3, 4}, 5});
    }
    {
        // Only the B-frames carry presentation times.
        IndexFacts f = avi({0, 1, 2, 3}, 4);
        f.packets[2].pts = 2;
        all.push_back({"bframe_times_avi", f, {0, 2, 1, 3}, {0, 1, 2, 3}, 4});
    }
    {
        IndexFacts f;
        f.packets = {at(kNoTime, kNoTime, true), at(kNoTime), at(kNoTime)};
        all.push_back({"no_times", f, {}, {0, 1, 2}, 3});
    }
    {
        // A variable-rate file's long pause is real: the container's length covers it.
        IndexFacts f;
        f.packets = {at(0, 0, true), at(40, 40), at(2000, 2000)};
        f.timeBase = {1, 1000};
        f.declaredFrames = 51;
        all.push_back({"long_pause_mkv", f, {0, 1, 2}, {0, 1, 50}, 51});
    }
    // Damaged times: beyond what the container holds, far from their neighbours.
    all.push_back(
        {"one_time_flipped", avi({0, 1, 2, 0x1000003, 4, 5}, 6), {}, {0, 1, 2, 3, 4, 5}, 6});
    all.push_back(
        {"times_jump_for_good", avi({0, 1, 2, 50003, 50004, 50005}, 6), {}, {0, 1, 2, 3, 4, 5}, 6});
    all.push_back({"time_far_before", avi({0, 1, -900000, 3}, 4), {}, {0, 1, 2, 3}, 4});
    {
        IndexFacts f;
        f.packets = {at(0, 0, true), at(40, 40), at(80, 7200000080), at(120, 120)};
        f.timeBase = {1, 1000};
        f.declaredFrames = 4;
        all.push_back({"one_time_flipped_mkv", f, {0, 1, 2, 3}, {0, 1, 2, 3}, 4, 1});
    }
    {
        // A damaged empty chunk's time does not stretch the end either.
        IndexFacts f = avi({0, 1, 2}, 4);
        f.emptyPackets = 1;
        f.lastEmptyTime = 3000000;
        all.push_back({"empty_chunk_time_flipped", f, {}, {0, 1, 2}, 4});
    }
    {
        // A damaged stream header: scale and rate read 1/1,200,000 and the count is
        // gone. The chunks still count the frames.
        IndexFacts f = avi({0, 1, 2, 3, 4, 5});
        f.timeBase = {1, 1200000};
        all.push_back({"avi_scale_rate_damaged", f, {}, {0, 1, 2, 3, 4, 5}, 6});
    }
    {
        // And the second picture's time 8.6 hours after the first, the rest one chunk
        // apart after it, with a length estimated from those times: a time beyond the
        // chunks is damage, and the timeline holds no more frames than chunks.
        const int64_t late = int64_t(30960) * 1200000;
        std::vector<int64_t> dts = {0};
        for (int64_t i = 0; i < 323; ++i) {
            dts.push_back(late + i);
        }
        IndexFacts f = avi(dts, 742300);
        f.timeBase = {1, 1200000};
        f.frameRate = {24000, 1001};
        std::vector<int32_t> slots(324);
        std::iota(slots.begin(), slots.end(), 0);
        all.push_back({"avi_picture_hours_late", f, {}, slots, 324});
    }
    // Times that jump, in containers that count no chunks: the gaps far beyond any
    // pause are closed up, whatever the container declares; pauses stay.
    {
        // Five pictures, the last a day after the others; the average rate FFmpeg
        // gives is that of the damaged times.
        IndexFacts f = presented({0, 40, 80, 120, 86400160}, {25, 432001}, {25, 1});
        f.declaredFrames = 5;
        all.push_back({"mp4_picture_a_day_later", f, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, 5, 1});
    }
    {
        // A raw MPEG-4 stream (an AVI whose RIFF header is damaged), its times FFmpeg's
        // guesses: the third picture 8.6 hours after the second, the rest a frame
        // apart after it. No chunks bound them.
        const int64_t late = int64_t(30937) * 1200000;
        std::vector<int64_t> dts = {-50400, 0};
        for (int64_t i = 0; i < 322; ++i) {
            dts.push_back(late + i * 50050);
        }
        IndexFacts f;
        for (int64_t d : dts) {
            f.packets.push_back(at(d, kNoTime, f.packets.empty()));
        }
        f.timeBase = {1, 1200000};
        f.frameRate = {2997, 125};
        f.streamRate = {2997, 125};
        std::vector<int32_t> slots(324);
        std::iota(slots.begin(), slots.end(), 0);
        all.push_back({"raw_mpeg4_hours_late", f, {}, slots, 324, 1});
    }
    {
        // The times go back an hour for good after the third picture.
        IndexFacts f = presented({3600000, 3600040, 3600080, 120, 160}, {25, 1}, {25, 1});
        all.push_back({"times_back_an_hour", f, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, 5, 1});
    }
    {
        // A cluster's time 32.8 s late, then back: a jump out and back is damage,
        // however short.
        IndexFacts f = presented({0, 40, 80, 32888, 32928, 200, 240}, {25, 1}, {25, 1});
        all.push_back(
            {"cluster_out_and_back", f, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6}, 7, 1});
    }
    {
        // A pause of half a minute is a pause.
        IndexFacts f = presented({0, 40, 80, 30080, 30120}, {25, 1}, {25, 1});
        all.push_back({"half_a_minute_pause", f, {0, 1, 2, 3, 4}, {0, 1, 2, 752, 753}, 754});
    }
    {
        // B-frames across a pause of five seconds: the reference after it is decoded
        // before the B-frames shown before it. The pause stays; a day would not.
        const std::vector<int64_t> before = {0, 120, 40, 80};
        const std::vector<int64_t> across = {5240, 160, 200, 5320, 5280};
        for (const int64_t pause : {int64_t(0), int64_t(86400000)}) {
            IndexFacts f;
            for (int64_t t : before) {
                f.packets.push_back(at(kNoTime, t, f.packets.empty()));
            }
            for (std::size_t i = 0; i < across.size(); ++i) {
                const bool after = i == 0 || i >= 3;
                f.packets.push_back(at(kNoTime, across[i] + (after ? pause : 0)));
            }
            f.timeBase = {1, 1000};
            const std::vector<int32_t> ranks = {0, 3, 1, 2, 6, 4, 5, 8, 7};
            if (pause == 0) {
                all.push_back(
                    {"bframes_across_a_pause", f, ranks, {0, 1, 2, 3, 4, 5, 131, 132, 133}, 134});
            } else {
                all.push_back(
                    {"bframes_across_a_day", f, ranks, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 9, 1});
            }
        }
    }
    {
        // Pauses of 50 s between pairs of pictures: each a pause, but together far
        // longer than the pictures. All four are cut to one length, at which they add
        // four frames a picture besides one longest pause (60 s, 1500 frames).
        IndexFacts f =
            presented({0, 40, 50000, 50040, 100000, 100040, 150000, 150040, 200000, 200040},
                      {25, 1}, {25, 1});
        all.push_back({"pauses_too_long_in_all",
                       f,
                       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                       {0, 1, 387, 388, 774, 775, 1161, 1162, 1548, 1549},
                       1550,
                       4});
    }
    {
        // An MP4 whose declared duration is half its pictures': their times stand.
        IndexFacts f;
        f.packets = {at(-80, 0, true), at(-40, 120), at(0, 40),   at(40, 80),
                     at(80, 240),      at(120, 160), at(160, 200)};
        f.timeBase = {1, 1000};
        f.declaredFrames = 3;
        all.push_back({"mp4_duration_short", f, {0, 3, 1, 2, 6, 4, 5}, {0, 1, 2, 3, 4, 5, 6}, 7});
    }
    {
        // H.264 whose container gives every picture its decode time as its time (a
        // damaged MP4 without composition offsets): the picture order counts say
        // B-frames come before the reference decoded ahead of them, and the decoder
        // shows them so. The counts start again at the IDR picture; the first
        // picture's could not be read. The times, sorted, go to the pictures in
        // the counts' order.
        IndexFacts f;
        const std::vector<int32_t> counts = {-1, 6, 2, 4, 12, 8, 10, 0, 4, 2};
        for (std::size_t i = 0; i < counts.size(); ++i) {
            f.packets.push_back(at(int64_t(i) * 40, int64_t(i) * 40, i == 0 || i == 7));
            f.packets.back().shownAs = counts[i];
        }
        f.timeBase = {1, 1000};
        std::vector<int32_t> slots(counts.size());
        std::iota(slots.begin(), slots.end(), 0);
        all.push_back(
            {"h264_counts_against_the_times", f, {0, 3, 1, 2, 6, 4, 5, 7, 9, 8}, slots, 10, 0, 3});
        // Where the times agree with the counts, nothing changes.
        IndexFacts agreeing = f;
        const std::vector<int64_t> shownAt = {0, 120, 40, 80, 240, 160, 200, 280, 360, 320};
        for (std::size_t i = 0; i < counts.size(); ++i) {
            agreeing.packets[i].pts = shownAt[i];
        }
        all.push_back(
            {"h264_counts_with_the_times", agreeing, {0, 3, 1, 2, 6, 4, 5, 7, 9, 8}, slots, 10});
    }
    return all;
}

class FrameIndexTable : public testing::TestWithParam<Row> {};

TEST_P(FrameIndexTable, OrderSlotsAndLength) {
    const Row& row = GetParam();
    const FrameIndex index(row.facts);
    ASSERT_EQ(index.pictures(), int32_t(row.facts.packets.size()));
    EXPECT_EQ(index.ranksCounted(), row.ranks.empty());
    for (std::size_t i = 0; i < row.ranks.size(); ++i) {
        EXPECT_EQ(index.rankOf(DecodeIndex(int32_t(i))).value, row.ranks[i]) << "packet " << i;
    }
    for (std::size_t r = 0; r < row.slots.size(); ++r) {
        EXPECT_EQ(index.slotOf(DisplayRank(int32_t(r))).value, row.slots[r]) << "rank " << r;
        EXPECT_EQ(index.rankAt(Slot(row.slots[r])).value, int32_t(r));
    }
    EXPECT_EQ(index.length(), row.length);
    EXPECT_EQ(index.gapsClosed(), row.closed);
    EXPECT_EQ(index.timesBackward(), row.backward);
}

INSTANTIATE_TEST_SUITE_P(Packets, FrameIndexTable, testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// The timeline's rate for pictures whose times the nominal (average) rate would put
// two to a frame.
struct RateRow {
    const char* name;
    IndexFacts facts;
    Fraction rate;
    bool shared;
    std::vector<int32_t> slots;  // of ranks
};

void PrintTo(const RateRow& r, std::ostream* os) {
    *os << r.name;
}

// Pictures at these times in milliseconds, nominally at `average` a second, the
// stream's own rate `own`.
IndexFacts timed(const std::vector<int64_t>& ms, Fraction average, Fraction own) {
    IndexFacts f;
    for (int64_t t : ms) {
        f.packets.push_back(at(t, t, f.packets.empty()));
    }
    f.timeBase = {1, 1000};
    f.frameRate = average;
    f.streamRate = own;
    return f;
}

std::vector<RateRow> rateRows() {
    return {
        {"constant_rate_keeps_its_own",
         timed({0, 40, 80, 120}, {25, 1}, {50, 1}),
         {25, 1},
         false,
         {0, 1, 2, 3}},
        // 25 a second with a pause: an average of 20 would fold pictures together.
        {"pause_at_the_streams_rate",
         timed({0, 40, 80, 120, 1000, 1040}, {20, 1}, {25, 1}),
         {25, 1},
         false,
         {0, 1, 2, 3, 25, 26}},
        // Two pictures 20 ms apart: twice the stream's rate gives each its frame.
        {"burst_at_a_multiple",
         timed({0, 40, 60, 80, 120}, {25, 1}, {25, 1}),
         {50, 1},
         false,
         {0, 2, 3, 4, 6}},
        // No own rate known: multiples of the nominal one.
        {"multiple_of_the_nominal_rate",
         timed({0, 40, 60, 80}, {25, 1}, {0, 0}),
         {50, 1},
         false,
         {0, 2, 3, 4}},
        // 2 ms apart would take 500 a second: the nominal rate as it is, and say so.
        {"too_close_shares", timed({0, 40, 42, 80}, {25, 1}, {25, 1}), {25, 1}, true, {0, 1, 1, 2}},
        // Two pictures at one time, the frame after them empty (FFmpeg's setpts
        // N/FRAME_RATE/TB rounds a time down a frame): the second takes that frame.
        {"time_rounded_down_takes_the_empty_frame",
         timed({0, 40, 80, 80, 160, 1160}, {5, 1}, {25, 1}),
         {25, 1},
         false,
         {0, 1, 2, 3, 4, 29}},
        // A tick apart, as a muxer keeps two decode times apart.
        {"time_a_tick_after_takes_the_empty_frame",
         timed({0, 40, 80, 81, 160, 200}, {25, 1}, {25, 1}),
         {25, 1},
         false,
         {0, 1, 2, 3, 4, 5}},
        // Not where the frame after is the next picture's own: then they are too
        // close, and no rate up to the finest separates them.
        // The last picture at the time of the one before: nothing follows it, so
        // the frame after it is its own.
        {"last_time_rounded_down_takes_the_frame_after",
         timed({0, 40, 80, 120, 120}, {25, 1}, {25, 1}),
         {25, 1},
         false,
         {0, 1, 2, 3, 4}},
        // Two pictures a second apart whose container counts in milliseconds, its
        // tick taken for their rate (an ASF): the pictures' own spacing, not the tick.
        {"container_tick_gives_way_to_the_pictures",
         timed({0, 1000}, {1000, 1}, {1000, 1}),
         {1, 1},
         false,
         {0, 1}},
        // 25 a second with every other picture missing: 12.5 a second, the declared
        // rate is not theirs.
        {"every_other_picture_missing",
         timed({0, 80, 160, 240, 320, 400}, {25, 1}, {25, 1}),
         {25, 2},
         false,
         {0, 1, 2, 3, 4, 5}},
        {"same_time_before_a_picture_shares",
         timed({0, 40, 80, 80, 120}, {25, 1}, {25, 1}),
         {25, 1},
         true,
         {0, 1, 2, 2, 3}},
    };
}

class FrameIndexRate : public testing::TestWithParam<RateRow> {};

TEST_P(FrameIndexRate, EveryPictureItsOwnFrameWherePossible) {
    const RateRow& row = GetParam();
    const FrameIndex index(row.facts);
    EXPECT_EQ(index.rate().num, row.rate.num);
    EXPECT_EQ(index.rate().den, row.rate.den);
    EXPECT_EQ(index.picturesShareSlots(), row.shared);
    for (std::size_t r = 0; r < row.slots.size(); ++r) {
        EXPECT_EQ(index.slotOf(DisplayRank(int32_t(r))).value, row.slots[r]) << "rank " << r;
    }
    EXPECT_EQ(index.length(), row.slots.back() + 1);
}

INSTANTIATE_TEST_SUITE_P(Times, FrameIndexRate, testing::ValuesIn(rateRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// A phone's clip: 30 pictures a second, each off by up to 4 ms, one frame in 21
// missed, times in the container's tick, also the stream's declared rate (or none:
// 90,000 a second is none). At the average (28.6) pictures would share frames, and
// its multiples repeat most strips: at their own rate only the missed ones repeat.
struct TickRow {
    const char* name;
    int tick;
    Fraction own;
};

class FrameIndexTick : public testing::TestWithParam<TickRow> {};

TEST_P(FrameIndexTick, PicturesAtTheirOwnRate) {
    const TickRow& row = GetParam();
    constexpr int kPictures = 402;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-0.004, 0.004);
    IndexFacts f;
    std::vector<int32_t> frames;
    for (int k = 0; k < kPictures; ++k) {
        frames.push_back(k + k / 20);
        const double seconds = frames.back() / 30.0 + (k > 0 ? jitter(random) : 0);
        const int64_t t = std::llround(seconds * row.tick);
        f.packets.push_back(at(t, t, k % 30 == 0));
    }
    f.timeBase = {1, row.tick};
    f.frameRate = {kPictures * 30, frames.back() + 1};
    f.streamRate = row.own;
    const FrameIndex index(f);
    EXPECT_FALSE(index.picturesShareSlots());
    EXPECT_NEAR(double(index.rate().num) / index.rate().den, 30, 0.03);
    for (int k = 0; k < kPictures; ++k) {
        EXPECT_EQ(index.slotOf(DisplayRank(k)).value, frames[std::size_t(k)]) << "picture " << k;
    }
    EXPECT_EQ(index.length(), frames.back() + 1);
}

INSTANTIATE_TEST_SUITE_P(Ticks, FrameIndexTick,
                         testing::Values(TickRow{"tick_600_declared", 600, {600, 1}},
                                         TickRow{"tick_90000_none_declared", 90000, {0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameIndex, KeyframesAroundAPicture) {
    IndexFacts f = avi({0, 1, 2, 3, 4, 5, 6, 7});
    f.packets[0].key = false;  // the first is where decoding starts, flagged or not
    f.packets[3].key = f.packets[6].key = true;
    const FrameIndex index(f);
    ASSERT_EQ(index.keys().size(), 3u);
    EXPECT_EQ(index.keyAtOrBefore(DisplayRank(2)), 0);
    EXPECT_EQ(index.keyAtOrBefore(DisplayRank(3)), 1);
    EXPECT_EQ(index.keyAtOrBefore(DisplayRank(7)), 2);
    EXPECT_EQ(index.keyRankAfter(DisplayRank(3)).value, 6);
    EXPECT_FALSE(index.keyRankAfter(DisplayRank(6)).valid());
}

// A keyframe of the container that its coded header says is no clean start (an
// H.264 recovery point that heals over later pictures) is no place to start.
TEST(FrameIndex, KeyframesThatAreNoCleanStartAreNone) {
    IndexFacts f = avi({0, 1, 2, 3, 4, 5, 6, 7});
    f.packets[0].key = f.packets[3].key = f.packets[6].key = true;
    f.packets[3].cleanStart = false;
    const FrameIndex index(f);
    ASSERT_EQ(index.keys().size(), 2u);
    EXPECT_EQ(index.keys()[1].value, 6);
    EXPECT_EQ(index.keyAtOrBefore(DisplayRank(5)), 0);
    EXPECT_EQ(index.keyRankAfter(DisplayRank(0)).value, 6);
}

TEST(FrameIndex, FindsPacketsByPositionThenTime) {
    IndexFacts f;
    f.packets = {at(0, 0, true), at(1, 3), at(2, 1), at(3, 2)};
    f.packets[0].pos = 100;
    f.packets[1].pos = 200;
    const FrameIndex index(f);
    EXPECT_EQ(index.find(200, kNoTime, kNoTime).value, 1);
    EXPECT_EQ(index.find(-1, 3, kNoTime).value, 3);
    EXPECT_EQ(index.find(-1, kNoTime, 1).value, 2);
    EXPECT_FALSE(index.find(999, 99, 99).valid());
    EXPECT_TRUE(FrameIndex(IndexFacts{}).empty());
}

// An Ogg page's packets all have the page's position: a seek to a keyframe late in
// a page reads that keyframe first, and it must not be taken for the page's first
// packet (the readers then missed every picture of the keyframe's group).
TEST(FrameIndex, FindsAPacketAmongThoseOfItsPage) {
    IndexFacts f;
    f.packets = {at(0, 0, true), at(1, 1), at(2, 2), at(3, 3, true), at(4, 4)};
    const int32_t sizes[] = {900, 40, 40, 800, 40};
    const int64_t pages[] = {100, 100, 2000, 2000, 2000};
    for (std::size_t i = 0; i < f.packets.size(); ++i) {
        f.packets[i].size = sizes[i];
        f.packets[i].pos = pages[i];
    }
    const FrameIndex index(f);
    EXPECT_EQ(index.find(2000, 3, 3, 800).value, 3) << "by its times";
    EXPECT_EQ(index.find(2000, kNoTime, 4, 40).value, 4) << "by its presentation time";
    EXPECT_EQ(index.find(2000, kNoTime, kNoTime, 800).value, 3) << "by its size, without times";
    EXPECT_EQ(index.find(100, 1, 1).value, 1);
    EXPECT_FALSE(index.find(2000, kNoTime, kNoTime, 40).valid()) << "two of that size: unknown";
    EXPECT_FALSE(index.find(2000, kNoTime, kNoTime).valid()) << "nothing tells which";
    EXPECT_FALSE(index.find(2000, 0, 0, 900).valid()) << "packet 0 lies on another page";
}

}  // namespace
