// SPDX-License-Identifier: GPL-3.0-or-later
// lumirack-scan --video: every frame at the input's own time, as FFmpeg reads both
// back, not merely spaced as the input's. Sound that starts before the first
// picture (the samples an AAC or Opus encoder primes with) moves no picture, and in
// an MPEG program stream, which times only the pictures that start one of its
// packets, a picture without a time of its own gets its own place, not the time of
// the picture before.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/scan_run.h"
#include "support/command.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"

using fixtures::quote;

namespace {

struct Case {
    const char* name;
    // How the input is made from the bands fixture (and a tone, where it has sound).
    const char* input;  // its file name
    const char* coding;
    bool sound;
    const char* output;  // .mkv or .mp4
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::string made(const Case& c) {
    const std::string bands = fixtures::makeVideo(
        {"video-times-source.avi", 160, 120, 50, "25", {"-c:v", "ffv1", "-pix_fmt", "bgr0"}, ""});
    const std::string path = fixtures::cachedPath(c.input, {bands, c.coding});
    if (std::filesystem::exists(path)) {
        return path;
    }
    const std::string part = fixtures::tempPath(std::string("part-") + c.input);
    const std::string tone = c.sound ? " -f lavfi -i sine=frequency=440:duration=2" : "";
    if (fixtures::run("ffmpeg -nostdin -v error -y -i " + quote(bands) + tone + " " + c.coding +
                      " " + quote(part) + " && mv " + quote(part) + " " + quote(path)) != 0) {
        throw std::runtime_error("ffmpeg failed to make " + path);
    }
    return path;
}

constexpr double kNoTime = -1e9;

// The times of a file's pictures in seconds (kNoTime for one without), as FFmpeg decodes them, in
// the order it hands them out.
std::vector<double> pictureTimes(const std::string& path) {
    const fixtures::Ran r = fixtures::runCapturing(
        "ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time "
        "-of csv=p=0 " +
        quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<double> times;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        // A frame with side data ends its row with an empty field of it.
        line = line.substr(0, line.find(','));
        if (!line.empty()) {
            times.push_back(line == "N/A" ? kNoTime : std::stod(line));
        }
    }
    return times;
}

class ScanVideoOwnTimes : public testing::TestWithParam<Case> {};

TEST_P(ScanVideoOwnTimes, AreTheInputsOwnFrameForFrame) {
    const Case& c = GetParam();
    const std::string input = made(c);
    const fixtures::TempFolder dir("scan-video-own-times");
    const std::string out = dir.path(std::string("out") + c.output);
    const scantest::Outcome r = scantest::scan({"--video", "--depth", "0", input, out});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<double> in = pictureTimes(input);
    const std::vector<double> got = pictureTimes(out);
    ASSERT_EQ(in.size(), 50u);
    ASSERT_EQ(got.size(), in.size());
    if (c.sound) {
        // And the sound as far from the pictures as in the input.
        const std::string first =
            "-select_streams a:0 -read_intervals %+#1 -show_entries "
            "packet=pts_time -of csv=p=0 ";
        const fixtures::Ran a = fixtures::runCapturing("ffprobe -v error " + first + quote(input));
        const fixtures::Ran b = fixtures::runCapturing("ffprobe -v error " + first + quote(out));
        ASSERT_FALSE(a.out.empty());
        ASSERT_FALSE(b.out.empty());
        EXPECT_NEAR(std::stod(b.out), std::stod(a.out), 0.0011) << "the first sound packet";
    }
    int wrong = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        // FFmpeg gives no time to a program stream's last picture: a frame after
        // the one before, at 25 a second.
        const double own = in[i] != kNoTime ? in[i] : i > 0 ? in[i - 1] + 0.04 : kNoTime;
        // Matroska keeps milliseconds.
        if (std::abs(got[i] - own) > 0.0011) {
            ADD_FAILURE() << "frame " << i << " at " << got[i] << " s, in the input " << own;
            if (++wrong == 10) {
                return;  // the rest would say the same
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ScanVideoOwnTimes,
    testing::Values(
        Case{"AacInMp4ToMatroska", "video-times-aac.mp4", "-c:v libx264 -c:a aac", true, ".mkv"},
        Case{"AacInMp4ToMp4", "video-times-aac.mp4", "-c:v libx264 -c:a aac", true, ".mp4"},
        Case{"OpusInWebmToMatroska", "video-times-opus.webm", "-c:v libvpx-vp9 -c:a libopus", true,
             ".mkv"},
        Case{"Mpeg2ProgramStreamToMatroska", "video-times-ps.vob",
             "-c:v mpeg2video -bf 2 -g 15 -q:v 4 -f vob", false, ".mkv"},
        Case{"Mpeg1ProgramStreamToMp4", "video-times-ps.mpg",
             "-c:v mpeg1video -bf 2 -g 12 -q:v 4 -f mpeg", false, ".mp4"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
