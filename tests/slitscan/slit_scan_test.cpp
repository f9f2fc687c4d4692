// SPDX-License-Identifier: GPL-3.0-or-later
// The capture run over a real player and panel surface: which frames the strips
// come from, the result's size and colours, and the run's errors.

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <ostream>
#include <vector>

#include "base/errors.h"
#include "slitscan/slit_scan.h"
#include "support/fixtures.h"
#include "support/results.h"
#include "support/videos.h"
#include "video/display_surface.h"
#include "video/player.h"

using namespace lumirack;

namespace {

constexpr int kFrames = 25;

std::string losslessVideo() {
    return fixtures::makeVideo(
        {"capture-ffv1.avi", 320, 240, kFrames, "25", {"-c:v", "ffv1", "-pix_fmt", "bgr0"}, ""});
}

class SlitScanTest : public testing::Test {
protected:
    void SetUp() override {
        player_.device().setDisplay(&panel_);
        player_.fileName = losslessVideo();
        player_.open();
    }

    std::unique_ptr<ResultImage> capture(int32_t w, int32_t* reportedWidth = nullptr) {
        CaptureOptions o;
        o.width = w;
        o.resultWidthChanged = [reportedWidth](int32_t width) {
            if (reportedWidth) {
                *reportedWidth = width;
            }
        };
        return captureFromPanel(player_, panel_, o);
    }

    DisplaySurface panel_{kPanelWidth, kPanelHeight};
    Player player_;
};

TEST_F(SlitScanTest, SourceColumnTruncates) {
    struct {
        int32_t panel, w, sx;
    } rows[] = {{320, 10, 155},  {320, 11, 155}, {320, 1, 160}, {320, 0, 160},
                {320, 400, -40}, {394, 10, 192}, {320, 321, 0}, {320, 323, -1}};
    for (auto r : rows) {
        EXPECT_EQ(sourceColumn(r.panel, r.w), r.sx) << r.panel << " " << r.w;
    }
}

TEST_F(SlitScanTest, EachBandIsTheFrameAfterAStep) {
    int32_t reported = -1;
    auto r = capture(10, &reported);
    ASSERT_EQ(r->width(), 10 * kFrames);
    EXPECT_EQ(reported, 10 * kFrames);
    ASSERT_EQ(r->height(), 237);
    // The frame on show at the start (0) is never copied; the last step stands at
    // the end, which shows the last frame again.
    for (int32_t i = 0; i < kFrames; ++i) {
        EXPECT_TRUE(fixtures::bandShowsFrame(*r, i, 10, std::min(i + 1, kFrames - 1)));
    }
    EXPECT_EQ(player_.frames(), 1);
    EXPECT_EQ(player_.position(), kFrames);
}

TEST_F(SlitScanTest, RunFromPartWayWrapsAtTheEnd) {
    player_.setFrames(20);
    player_.step();  // position 20
    auto r = capture(3);
    // Steps go to 21 .. 25 (the end), then from the start 1, 2, ...
    std::vector<int> frames;
    for (int p = 21; p <= kFrames; ++p) {
        frames.push_back(std::min(p, kFrames - 1));
    }
    for (int p = 1; int(frames.size()) < kFrames; ++p) {
        frames.push_back(p);
    }
    for (int32_t i = 0; i < kFrames; ++i) {
        EXPECT_TRUE(fixtures::bandShowsFrame(*r, i, 3, frames[i]));
    }
}

TEST_F(SlitScanTest, WidthsFromZeroToWiderThanThePanel) {
    for (int32_t w : {0, 1, 11, 400}) {
        ASSERT_EQ(player_.device().seek(0), 0);
        auto r = capture(w);
        EXPECT_EQ(r->width(), w * kFrames) << w;
        EXPECT_EQ(r->height(), 237);
        // Width 0 still steps n times.
        EXPECT_EQ(player_.position(), kFrames) << w;
        if (w > 0) {
            EXPECT_TRUE(fixtures::bandShowsFrame(*r, 0, w, 1));
            EXPECT_TRUE(fixtures::bandShowsFrame(*r, kFrames - 1, w, kFrames - 1));
        }
    }
}

TEST_F(SlitScanTest, NegativeWidthChangesNothing) {
    player_.setFrames(4);
    bool told = false;
    CaptureOptions o;
    o.width = -1;
    o.resultWidthChanged = [&](int32_t) { told = true; };
    EXPECT_THROW(runCapture(player_, o), EConvertError);
    EXPECT_FALSE(told);
    EXPECT_EQ(player_.frames(), 4);
    EXPECT_EQ(player_.position(), 0);
}

TEST_F(SlitScanTest, ResultBeyondThirtyTwoBitsFailsBeforeAnyStep) {
    EXPECT_THROW(capture(std::numeric_limits<int32_t>::max() / 2), EOutOfResources);
    EXPECT_EQ(player_.position(), 0);
}

TEST_F(SlitScanTest, ResultBeyondMemoryFailsBeforeAnyStep) {
    // 2^31 - 1 pixels wide by 237 rows is over 2 TB: more than this machine has.
    EXPECT_FALSE(memoryAvailableFor(std::size_t(1) << 45));
    EXPECT_TRUE(memoryAvailableFor(4096));
    EXPECT_THROW(capture(std::numeric_limits<int32_t>::max() / kFrames), EOutOfResources);
    EXPECT_EQ(player_.position(), 0);
}

TEST_F(SlitScanTest, RecordNamesTheFrameOfEveryStrip) {
    player_.setFrames(20);
    player_.step();  // position 20: the run wraps at the end
    auto r = capture(3);
    const StripRecord& record = r->record();
    ASSERT_EQ(record.strips.size(), std::size_t(kFrames));
    EXPECT_EQ(record.stripWidth, 3);
    EXPECT_DOUBLE_EQ(record.frameRate, 25.0);
    for (int32_t i = 0; i < kFrames; ++i) {
        const int32_t frame = record.strips[std::size_t(i)].frame;
        // The pixels of the band say which frame they are: the record must agree.
        EXPECT_TRUE(fixtures::bandShowsFrame(*r, i, 3, frame)) << i << " " << frame;
        EXPECT_EQ(record.stripAt(int64_t(i) * 3 + 2), i);
    }
    // 21 .. 24, then the end (which shows 24 again), then 1, 2, ... from the start.
    EXPECT_EQ(record.strips[3].frame, 24);
    EXPECT_EQ(record.strips[4].frame, 24);
    EXPECT_TRUE(record.strips[4].repeat);
    EXPECT_EQ(record.strips[5].frame, 1);
    EXPECT_FALSE(record.strips[5].repeat);
    EXPECT_EQ(record.stripAt(-1), -1);
    EXPECT_EQ(record.stripAt(int64_t(3) * kFrames), -1);
}

TEST(SlitScanRecord, EmptyChunksAreRepeatsOfTheLastPicture) {
    // One picture in five, the gaps kept as empty AVI chunks.
    const std::string gaps = fixtures::withEmptyChunks();
    DisplaySurface panel(kPanelWidth, kPanelHeight);
    Player player;
    player.device().setDisplay(&panel);
    player.fileName = gaps;
    player.open();
    const int32_t n = player.length();
    ASSERT_GE(n, 26);
    CaptureOptions o;
    o.width = 2;
    auto r = captureFromPanel(player, panel, o);
    const std::vector<StripFrame>& strips = r->record().strips;
    ASSERT_EQ(strips.size(), std::size_t(n));
    for (int32_t i = 0; i + 1 < n; ++i) {
        const int32_t frame = i + 1;
        EXPECT_EQ(strips[std::size_t(i)].frame, frame);
        // Frame p shows the picture of frame p - p mod 5: a new picture where p is a
        // multiple of five, the same one again in between.
        EXPECT_EQ(strips[std::size_t(i)].repeat, i > 0 && frame % 5 != 0) << frame;
        EXPECT_TRUE(fixtures::bandShowsFrame(*r, i, 2, frame - frame % 5)) << frame;
    }
}

TEST_F(SlitScanTest, StopRequestEndsTheRunAfterThatStrip) {
    for (int32_t stopAfter : {1, 7, kFrames}) {
        ASSERT_EQ(player_.device().seek(0), 0);
        int32_t asked = 0;
        CaptureOptions o;
        o.width = 4;
        o.stopRequested = [&] { return ++asked == stopAfter; };
        auto r = captureFromPanel(player_, panel_, o);
        // The result keeps its full size; the strips not taken stay white.
        ASSERT_EQ(r->width(), 4 * kFrames);
        EXPECT_EQ(r->record().strips.size(), std::size_t(stopAfter));
        EXPECT_EQ(player_.position(), stopAfter) << "the player stays where it stopped";
        for (int32_t i = 0; i < stopAfter; ++i) {
            EXPECT_TRUE(fixtures::bandShowsFrame(*r, i, 4, std::min(i + 1, kFrames - 1)));
        }
        for (int32_t y = 0; y < r->height(); ++y) {
            for (int32_t x = 4 * stopAfter; x < r->width(); ++x) {
                ASSERT_EQ(r->row(y)[x], ResultImage::kWhite) << stopAfter << ": " << x << "," << y;
            }
        }
    }
}

TEST(SlitScanWithoutVideo, NothingOpenFailsAfterSettingTheStepCount) {
    Player player;
    player.setFrames(7);
    CaptureOptions o;
    try {
        runCapture(player, o);
        FAIL() << "no failure";
    } catch (const EMCIDeviceError& e) {
        EXPECT_STREQ(e.what(), "No MCI device open");
    }
    EXPECT_EQ(player.frames(), 1);
}

TEST(SlitScanWithoutVideo, SoundOnlyGivesIdenticalStrips) {
    const std::string wav = fixtures::dir() + "/capture-tone.wav";
    if (!std::filesystem::exists(wav)) {
        ASSERT_EQ(fixtures::run("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                "sine=frequency=440:duration=0.4 " +
                                fixtures::quote(wav + ".tmp.wav") + " && mv " +
                                fixtures::quote(wav + ".tmp.wav") + " " + fixtures::quote(wav)),
                  0);
    }
    DisplaySurface panel(320, 240);
    Player player;
    player.device().setDisplay(&panel);
    player.fileName = wav;
    player.open();
    EXPECT_FALSE(player.device().hasVideo());
    EXPECT_FALSE(player.enabled(PlayerButton::Step));
    EXPECT_TRUE(player.enabled(PlayerButton::Play));
    const int32_t n = player.length();
    EXPECT_EQ(n, 10);  // 0.4 s at 25 frames a second
    CaptureOptions o;
    o.width = 4;
    auto r = captureFromPanel(player, panel, o);
    ASSERT_EQ(r->width(), 4 * n);
    for (int32_t y = 0; y < r->height(); ++y) {
        for (int32_t x = 0; x < r->width(); ++x) {
            ASSERT_EQ(r->row(y)[x], panel.pixel(158 + x % 4, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(player.position(), 0);
}

}  // namespace

namespace {

struct SequenceCase {
    const char* name;
    FrameSequence frames;
    std::vector<int32_t> positions;
};

void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameSequenceTest : public testing::TestWithParam<SequenceCase> {};

TEST_P(FrameSequenceTest, PositionsInOrder) {
    const SequenceCase& c = GetParam();
    ASSERT_EQ(c.frames.size(), int64_t(c.positions.size()));
    for (std::size_t i = 0; i < c.positions.size(); ++i) {
        EXPECT_EQ(c.frames.at(int64_t(i)), c.positions[i]) << "strip " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FrameSequenceTest,
    testing::Values(
        // The frames after the current one to the end, which shows the last again.
        SequenceCase{"FromTheStart", FrameSequence::afterCurrent(0, 5, 5), {1, 2, 3, 4, 5}},
        SequenceCase{"PartWayWraps", FrameSequence::afterCurrent(3, 5, 5), {4, 5, 1, 2, 3}},
        SequenceCase{"FromTheEnd", FrameSequence::afterCurrent(5, 5, 5), {1, 2, 3, 4, 5}},
        SequenceCase{
            "LongerThanTheVideo", FrameSequence::afterCurrent(1, 3, 8), {2, 3, 1, 2, 3, 1, 2, 3}},
        SequenceCase{
            "WithoutVideoNeverMoves", FrameSequence::afterCurrent(2, 10, 3, false), {2, 2, 2}},
        SequenceCase{"NoStrips", FrameSequence::afterCurrent(0, 5, 0), {}},
        SequenceCase{"Stretch", FrameSequence::stretch(4, 7), {4, 5, 6, 7}},
        SequenceCase{"StretchOfOne", FrameSequence::stretch(9, 9), {9}}),
    [](const auto& info) { return std::string(info.param.name); });

// The sequence is the one the player bar's step makes (one frame per step, from the
// start again at the end), from every starting position.
TEST(FrameSequenceAgainstTheBar, SameAsSteppingThePlayer) {
    DisplaySurface panel(kPanelWidth, kPanelHeight);
    Player player;
    player.device().setDisplay(&panel);
    player.fileName = losslessVideo();
    player.open();
    const int32_t n = player.length();
    for (int32_t start = 0; start <= n; ++start) {
        player.moveTo(start);
        const FrameSequence frames = FrameSequence::afterCurrent(start, n, 2 * n + 3);
        player.setFrames(1);
        for (int64_t i = 0; i < frames.size(); ++i) {
            player.step();
            ASSERT_EQ(player.position(), frames.at(i)) << "from " << start << ", step " << i;
        }
    }
}

}  // namespace
