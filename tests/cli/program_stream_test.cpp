// SPDX-License-Identifier: GPL-3.0-or-later
// MPEG-1 and MPEG-2 program streams with B-frames, as discs and games carry them:
// presentation times on only some pictures (those that start a packet of the
// stream), recordings joined end to end with their clocks starting again, and a
// clock that wraps. Every strip is FFmpeg's picture for its frame, all the way
// through, and jumps land on the same pictures. And other containers that say
// their times may jump, whose pictures are found as before.

#include <gtest/gtest.h>

#include <optional>

#include "cli/scanned_strips.h"
#include "support/ffmpeg_pictures.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "video/display_surface.h"
#include "video/video_device.h"

using namespace lumirack;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
// 30 s at 25 frames a second.
constexpr int kFrames = 750;

std::vector<std::string> mpeg1() {
    return {"-c:v", "mpeg1video", "-bf", "2", "-g", "12", "-q:v", "4"};
}
std::vector<std::string> mpeg2() {
    return {"-c:v", "mpeg2video", "-bf", "2", "-g", "15", "-q:v", "4"};
}
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

fixtures::VideoRecipe stream(const std::string& name, std::vector<std::string> args,
                             std::string filter = "") {
    return {"ps-" + name, kWidth, kHeight, kFrames, "25", std::move(args), std::move(filter)};
}

struct Case {
    std::string name;
    fixtures::VideoRecipe first;
    // Joined after it, byte for byte: a second recording whose clock starts again.
    std::optional<fixtures::VideoRecipe> then = std::nullopt;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// The first 20 s, then the last 10 s made on their own.
constexpr const char* kFirst20s = "trim=end_frame=500";
constexpr const char* kLast10s = "trim=start_frame=500,setpts=PTS-STARTPTS";

std::vector<Case> cases() {
    return {
        {"mpeg1_ps", stream("mpeg1.mpg", with(mpeg1(), {"-f", "mpeg"}))},
        {"mpeg1_ps_small_packets",
         stream("mpeg1-small.mpg",
                with(mpeg1(), {"-packetsize", "512", "-muxrate", "2000000", "-f", "mpeg"}))},
        {"mpeg1_ps_joined_at_20s", stream("mpeg1-a.mpg", with(mpeg1(), {"-f", "mpeg"}), kFirst20s),
         stream("mpeg1-b.mpg", with(mpeg1(), {"-f", "mpeg"}), kLast10s)},
        {"mpeg2_vob_joined_at_20s", stream("mpeg2-a.vob", with(mpeg2(), {"-f", "vob"}), kFirst20s),
         stream("mpeg2-b.vob", with(mpeg2(), {"-f", "vob"}), kLast10s)},
        // The 33-bit clock wraps to 0 some 14 s in.
        {"mpeg2_vob_clock_wraps",
         stream("mpeg2-wraps.vob", with(mpeg2(), {"-output_ts_offset", "95430", "-f", "vob"}))},
    };
}

std::string made(const Case& c) {
    const std::string first = fixtures::makeVideo(c.first);
    if (!c.then) {
        return first;
    }
    return fixtures::writeFile(
        "ps-" + c.name + ".mpg",
        fixtures::readFile(first) + fixtures::readFile(fixtures::makeVideo(*c.then)));
}

class ProgramStream : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        path_ = made(GetParam());
        shown_ = fixtures::ffmpegPictures(path_, kWidth, kHeight, "25",
                                          fixtures::FfmpegTimeline::OwnOutput);
        // FFmpeg shows each picture once, in order, the joins and the wrap included.
        ASSERT_EQ(int(shown_.size()), kFrames);
        for (int k = 0; k < kFrames; ++k) {
            ASSERT_EQ(shown_[std::size_t(k)], k) << "FFmpeg's frame " << k;
        }
    }

    std::string path_;
    std::vector<int> shown_;  // FFmpeg's picture for each frame
};

TEST_P(ProgramStream, EveryStripIsFfmpegsPicture) {
    const std::vector<scantest::ScannedStrip> strips = scantest::scanEveryFrame(path_, kHeight);
    ASSERT_EQ(strips.size(), shown_.size());
    int wrong = 0;
    for (std::size_t k = 0; k < strips.size(); ++k) {
        if (strips[k].picture != shown_[k] || strips[k].repeat) {
            ADD_FAILURE() << "strip " << k << " shows " << strips[k].picture
                          << (strips[k].repeat ? " again" : "") << ", FFmpeg " << shown_[k];
            if (++wrong == 10) {
                return;  // the rest would say the same
            }
        }
    }
}

// Backwards from the end and all about: each jump shows the position's picture.
TEST_P(ProgramStream, JumpsLandOnFfmpegsPictures) {
    DisplaySurface panel(320, 240);
    VideoDevice device;
    device.setDisplay(&panel);
    device.open(path_);
    ASSERT_EQ(device.length(), kFrames);
    int wrong = 0;
    const auto check = [&](int32_t p) {
        const int code = device.seek(p);
        const int got = fixtures::identifyColumn(panel.pixels(), 320, 160, 0, 240);
        if ((code != kDeviceOk || got != shown_[std::size_t(p)]) && ++wrong <= 10) {
            ADD_FAILURE() << "at " << p << ": code " << code << ", shows " << got << ", FFmpeg "
                          << shown_[std::size_t(p)];
        }
    };
    for (int32_t p = kFrames - 1; p >= 0; p -= 7) {
        check(p);
    }
    for (int32_t i = 0; i < kFrames; ++i) {
        check(i * 337 % kFrames);
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramStream, testing::ValuesIn(cases()), caseName);

// Other containers whose times may jump, but whose own times and positions still
// name every picture: a transport stream times each one, and an Ogg's pictures
// share their page's position. Stepping and jumping show each one's own picture.
struct Timed {
    std::string name;
    fixtures::VideoRecipe recipe;
};

void PrintTo(const Timed& c, std::ostream* os) {
    *os << c.name;
}

class TimedStream : public testing::TestWithParam<Timed> {};

TEST_P(TimedStream, StepsAndJumpsShowEachPicture) {
    const fixtures::VideoRecipe& recipe = GetParam().recipe;
    const std::string path = fixtures::makeVideo(recipe);
    const std::vector<int> shown =
        fixtures::ffmpegPictures(path, kWidth, kHeight, "25", fixtures::FfmpegTimeline::OwnOutput);
    ASSERT_EQ(int(shown.size()), recipe.frames);
    DisplaySurface panel(320, 240);
    VideoDevice device;
    device.setDisplay(&panel);
    device.open(path);
    ASSERT_EQ(device.length(), recipe.frames);
    const int32_t n = device.length();
    std::vector<int32_t> positions;
    for (int32_t p = 0; p < n; ++p) {
        positions.push_back(p);
    }
    for (int32_t p = n - 1; p >= 0; p -= 7) {
        positions.push_back(p);
    }
    for (int32_t i = 0; i < n; ++i) {
        positions.push_back(i * 37 % n);
    }
    int wrong = 0;
    for (const int32_t p : positions) {
        const int code = device.seek(p);
        const int got = fixtures::identifyColumn(panel.pixels(), 320, 160, 0, 240);
        if ((code != kDeviceOk || got != shown[std::size_t(p)]) && ++wrong <= 10) {
            ADD_FAILURE() << "at " << p << ": code " << code << ", shows " << got << ", FFmpeg "
                          << shown[std::size_t(p)];
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, TimedStream,
                         testing::Values(Timed{"h264_ts",
                                               {"timed-h264.ts",
                                                kWidth,
                                                kHeight,
                                                150,
                                                "25",
                                                {"-c:v", "libx264", "-preset", "veryfast", "-g",
                                                 "20", "-bf", "3"},
                                                ""}},
                                         Timed{"theora_ogg",
                                               {"timed-theora.ogv",
                                                kWidth,
                                                kHeight,
                                                150,
                                                "25",
                                                {"-c:v", "libtheora", "-g", "12"},
                                                ""}}),
                         [](const testing::TestParamInfo<Timed>& info) { return info.param.name; });

}  // namespace
