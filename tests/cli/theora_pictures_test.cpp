// SPDX-License-Identifier: GPL-3.0-or-later
// Ogg/Theora: every strip shows the picture its time axis names, with one reader or
// several side by side, over every frame, sampled strips and keyframes, as FFmpeg's
// own decode shows them; where the encoder dropped pictures, the times have gaps.
// Theora's decoder runs on one thread: its frame threads give other pictures from
// run to run.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/scan_run.h"
#include "scanned_strips.h"
#include "support/bmp_fields.h"
#include "support/command.h"
#include "support/ffmpeg_pictures.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"
#include "video/video_device.h"

namespace {

constexpr int kWidth = 160, kHeight = 120, kFrames = 150;

// A keyframe every 16 pictures; frames 5, 6 and 7 of every 13 dropped.
std::string theora() {
    return fixtures::makeVideo(
        {"theora-gaps.ogv",
         kWidth,
         kHeight,
         kFrames,
         "25",
         {"-c:v", "libtheora", "-q:v", "8", "-g", "16", "-fps_mode", "passthrough"},
         "select='lt(mod(n\\,13)\\,5)+gt(mod(n\\,13)\\,7)'"});
}

struct TheoraCase {
    std::string name;
    std::vector<std::string> options;
};

class TheoraPictures : public testing::TestWithParam<TheoraCase> {};

TEST_P(TheoraPictures, EveryStripShowsThePictureItsTimeNames) {
    const std::string video = theora();
    // FFmpeg's own decode, frame by frame of the timeline.
    const std::vector<int> truth = fixtures::ffmpegPictures(video, kWidth, kHeight, "25");
    const std::vector<scantest::ScannedStrip> strips =
        scantest::scanStrips(video, GetParam().options, kHeight);
    for (std::size_t x = 0; x < strips.size(); ++x) {
        ASSERT_LT(std::size_t(strips[x].frame), truth.size()) << "strip " << x;
        EXPECT_EQ(strips[x].picture, truth[std::size_t(strips[x].frame)]) << "strip " << x;
    }
    EXPECT_FALSE(strips.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TheoraPictures,
    testing::Values(TheoraCase{"every_frame_one_reader", {"--jobs", "1"}},
                    TheoraCase{"every_frame_four_readers", {"--jobs", "4"}},
                    TheoraCase{"every_frame_default_readers", {}},
                    TheoraCase{"strips_one_reader", {"--strips", "20", "--jobs", "1"}},
                    TheoraCase{"strips_default_readers", {"--strips", "20"}},
                    TheoraCase{"keyframes_one_reader",
                               {"--strips", "20", "--keyframes", "--jobs", "1"}},
                    TheoraCase{"keyframes_default_readers", {"--strips", "20", "--keyframes"}}),
    [](const auto& info) { return info.param.name; });

// The fixture holds gaps in its times, as the demuxer gives them.
TEST(TheoraFixture, HasGapsInItsTimes) {
    const fixtures::Ran probe = fixtures::runCapturing(
        "ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 " +
        fixtures::quote(theora()));
    ASSERT_EQ(probe.status, 0) << probe.err;
    std::istringstream lines(probe.out);
    std::string line;
    int gaps = 0, lastPts = -1;
    while (std::getline(lines, line)) {
        const int pts = std::stoi(fixtures::csvField(line, 0));
        gaps += lastPts >= 0 && pts > lastPts + 1;
        lastPts = pts;
    }
    EXPECT_GE(gaps, 5);
}

// One thread decodes, whatever the machine: the same pictures every run.
TEST(TheoraDecoder, RunsOnOneThread) {
    lumirack::VideoDevice device;
    device.open(theora());
    EXPECT_FALSE(device.decodesInFrameThreads());
}

}  // namespace
