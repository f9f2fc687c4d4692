// SPDX-License-Identifier: GPL-3.0-or-later
// lumirack-scan --video: the time-displaced video as FFmpeg's own programs read it
// back. Every row (or column) of a frame must be the input frame the rule names;
// the frames as many as the input's, at its times; the sound the input's packets.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/scan_run.h"
#include "support/command.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"
#include "support/timed.h"

using fixtures::quote;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 50;
constexpr int kFrames = 40;

// Every frame one colour of its own, coded without loss.
std::string flatVideo() {
    return fixtures::makeVideo({"video-flat.avi",
                                kWidth,
                                kHeight,
                                kFrames,
                                "25",
                                {"-c:v", "ffv1", "-pix_fmt", "bgr0"},
                                "",
                                true});
}

// The same frames with a second of sound beside them (AAC, which MP4 and Matroska
// both hold).
std::string flatVideoWithSound() {
    const std::string path = fixtures::cachedPath("video-flat-sound.mkv", {flatVideo(), "aac"});
    if (std::filesystem::exists(path)) {
        return path;
    }
    const std::string part = fixtures::tempPath("sound.mkv");
    if (fixtures::run("ffmpeg -nostdin -v error -y -i " + quote(flatVideo()) +
                      " -f lavfi -i sine=frequency=440:duration=1.6 -c:v copy -c:a aac " +
                      quote(part) + " && mv " + quote(part) + " " + quote(path)) != 0) {
        throw std::runtime_error("ffmpeg failed to make " + path);
    }
    return path;
}

// The pictures FFmpeg decodes from a file, as 0xAARRGGBB, every one as it comes.
std::vector<std::vector<uint32_t>> decoded(const std::string& path, int w, int h) {
    const fixtures::Ran r =
        fixtures::runCapturing("ffmpeg -nostdin -v error -i " + quote(path) +
                               " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt bgra -");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t size = std::size_t(w) * std::size_t(h);
    std::vector<std::vector<uint32_t>> frames;
    for (std::size_t at = 0; at + size * 4 <= r.out.size(); at += size * 4) {
        frames.emplace_back(size);
        std::memcpy(frames.back().data(), r.out.data() + at, size * 4);
    }
    return frames;
}

std::string probe(const std::string& path, const std::string& what) {
    const fixtures::Ran r =
        fixtures::runCapturing("ffprobe -v error " + what + " -of csv=p=0 " + quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

std::vector<double> numbers(const std::string& text) {
    std::vector<double> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line != "N/A") {
            values.push_back(std::stod(line));
        }
    }
    return values;
}

// How long the first sound stream plays, as FFmpeg decodes it.
double soundSeconds(const std::string& path) {
    const fixtures::Ran r = fixtures::runCapturing("ffmpeg -nostdin -v error -i " + quote(path) +
                                                   " -map 0:a:0 -f s16le -ac 1 -ar 44100 -");
    EXPECT_EQ(r.status, 0) << r.err;
    return double(r.out.size()) / 2 / 44100;
}

// The times of the video's frames, from the first one's.
std::vector<double> frameTimes(const std::string& path) {
    std::vector<double> t =
        numbers(probe(path, "-select_streams v:0 -show_entries frame=best_effort_timestamp_time"));
    for (std::size_t i = t.size(); i-- > 0;) {
        t[i] -= t[0];
    }
    return t;
}

// The frame the rule names for line `l` of `lines` of output frame t, worked out
// here on its own: t - round(l * D / (lines - 1)), before the first frame the first.
int namedFrame(int t, int l, int lines, int depth, bool reverse) {
    const int from = reverse ? lines - 1 - l : l;
    const int delay = int(std::lround(double(from) * depth / double(lines - 1)));
    return std::max(t - delay, 0);
}

// BT.709 luma, which H.264 keeps for every pixel.
double luma(uint32_t pixel) {
    return 0.2126 * double((pixel >> 16) & 0xFF) + 0.7152 * double((pixel >> 8) & 0xFF) +
           0.0722 * double(pixel & 0xFF);
}

struct Case {
    const char* name;
    const char* extension;  // .mkv or .mp4
    bool columns;
    bool reverse;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ScanVideoLines : public testing::TestWithParam<Case> {};

// FFV1 gives every pixel back; H.264 every line but those beside another frame's
// within its loss, and those by their luma.
TEST_P(ScanVideoLines, EveryLineIsTheFrameTheRuleNames) {
    const Case& c = GetParam();
    const int depth = 12;
    const fixtures::TempFolder dir("scan-video-lines");
    const std::string out = dir.path(std::string("out") + c.extension);
    std::vector<std::string> args = {"--video", "--depth", std::to_string(depth)};
    if (c.columns) {
        args.insert(args.end(), {"--displace", "columns"});
    }
    if (c.reverse) {
        args.push_back("--reverse");
    }
    args.insert(args.end(), {flatVideo(), out});
    const scantest::Outcome r = scantest::scan(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const bool lossless = std::string(c.extension) == ".mkv";
    EXPECT_EQ(probe(out, "-select_streams v:0 -show_entries stream=codec_name,pix_fmt"),
              lossless ? "ffv1,bgr0\n" : "h264,yuv420p\n");

    const std::vector<std::vector<uint32_t>> frames = decoded(out, kWidth, kHeight);
    ASSERT_EQ(int(frames.size()), kFrames);
    const int lines = c.columns ? kWidth : kHeight;
    const int across = c.columns ? kHeight : kWidth;
    for (const int t : {0, 1, 6, depth, depth + 1, kFrames - 1}) {
        for (int l = 0; l < lines; ++l) {
            const int named = namedFrame(t, l, lines, depth, c.reverse);
            const int before = l > 0 ? namedFrame(t, l - 1, lines, depth, c.reverse) : named;
            const int after = l + 1 < lines ? namedFrame(t, l + 1, lines, depth, c.reverse) : named;
            for (int a = 0; a < across; ++a) {
                const int x = c.columns ? l : a;
                const int y = c.columns ? a : l;
                const uint32_t pixel = frames[std::size_t(t)][std::size_t(y) * kWidth + x];
                if (lossless) {
                    ASSERT_EQ(pixel | 0xFF000000u, fixtures::frameColour(named))
                        << "frame " << t << ", line " << l << ", pixel " << a;
                    continue;
                }
                if (before != named || after != named) {
                    // 4:2:0 gives a line beside another frame's the two frames' chroma
                    // blended; its luma is its own.
                    ASSERT_NEAR(luma(pixel), luma(fixtures::frameColour(named)), 8.0)
                        << "frame " << t << ", line " << l << ", pixel " << a;
                    continue;
                }
                ASSERT_EQ(fixtures::identifyColour(pixel, 24), named)
                    << "frame " << t << ", line " << l << ", pixel " << a;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, ScanVideoLines,
                         testing::Values(Case{"Ffv1Rows", ".mkv", false, false},
                                         Case{"Ffv1Columns", ".mkv", true, false},
                                         Case{"Ffv1RowsReversed", ".mkv", false, true},
                                         Case{"Ffv1ColumnsReversed", ".mkv", true, true},
                                         Case{"H264Rows", ".mp4", false, false},
                                         Case{"H264Columns", ".mp4", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScanVideo, DepthZeroCopiesEveryFrameAsItIs) {
    const fixtures::TempFolder dir("scan-video-zero");
    const std::string out = dir.path("out.mkv");
    ASSERT_EQ(scantest::scan({"--video", "--depth", "0", flatVideo(), out}).status, 0);
    const std::vector<std::vector<uint32_t>> frames = decoded(out, kWidth, kHeight);
    ASSERT_EQ(int(frames.size()), kFrames);
    for (int t = 0; t < kFrames; ++t) {
        for (const uint32_t pixel : frames[std::size_t(t)]) {
            ASSERT_EQ(pixel | 0xFF000000u, fixtures::frameColour(t)) << "frame " << t;
        }
    }
}

// Without --depth the far line is a second behind: 10 frames at 10 a second.
TEST(ScanVideo, TheDepthIsOneSecondByDefault) {
    const std::string video = fixtures::makeVideo({"video-flat-10fps.avi",
                                                   kWidth,
                                                   kHeight,
                                                   kFrames,
                                                   "10",
                                                   {"-c:v", "ffv1", "-pix_fmt", "bgr0"},
                                                   "",
                                                   true});
    const fixtures::TempFolder dir("scan-video-default");
    const std::string out = dir.path("out.mkv");
    ASSERT_EQ(scantest::scan({"--video", video, out}).status, 0);
    const std::vector<std::vector<uint32_t>> frames = decoded(out, kWidth, kHeight);
    ASSERT_EQ(int(frames.size()), kFrames);
    const int t = kFrames - 1;
    for (int y = 0; y < kHeight; ++y) {
        ASSERT_EQ(frames[std::size_t(t)][std::size_t(y) * kWidth] | 0xFF000000u,
                  fixtures::frameColour(namedFrame(t, y, kHeight, 10, false)))
            << "row " << y;
    }
}

// A stretch's frame t is the stretch's own frame t: the frames before it are no
// part of the displacement.
TEST(ScanVideo, AStretchStartsFromItsOwnFirstFrame) {
    const fixtures::TempFolder dir("scan-video-stretch");
    const std::string out = dir.path("out.mkv");
    const int first = 10;
    const int last = 29;
    const int depth = 8;
    ASSERT_EQ(
        scantest::scan({"--video", "--depth", std::to_string(depth), "--from",
                        std::to_string(first), "--to", std::to_string(last), flatVideo(), out})
            .status,
        0);
    const std::vector<std::vector<uint32_t>> frames = decoded(out, kWidth, kHeight);
    ASSERT_EQ(int(frames.size()), last - first + 1);
    for (const int t : {0, 3, last - first}) {
        for (int y = 0; y < kHeight; ++y) {
            const int named = first + namedFrame(t, y, kHeight, depth, false);
            ASSERT_EQ(frames[std::size_t(t)][std::size_t(y) * kWidth] | 0xFF000000u,
                      fixtures::frameColour(named))
                << "frame " << t << ", row " << y;
        }
    }
    const std::vector<double> times =
        numbers(probe(out, "-select_streams v:0 -show_entries frame=best_effort_timestamp_time"));
    ASSERT_FALSE(times.empty());
    EXPECT_NEAR(times.front(), first / 25.0, 0.001);
}

TEST(ScanVideo, ThePanelGivesPicturesOfThePanelsSize) {
    const fixtures::TempFolder dir("scan-video-panel");
    const std::string out = dir.path("out.mkv");
    ASSERT_EQ(scantest::scan({"--video", "--panel", flatVideo(), out}).status, 0);
    EXPECT_EQ(probe(out, "-select_streams v:0 -show_entries stream=width,height"), "320,240\n");
}

// The sound's packets are copied byte for byte, each at its own time.
class ScanVideoSound : public testing::TestWithParam<const char*> {};

TEST_P(ScanVideoSound, IsTheInputsPacketsAndDuration) {
    const std::string input = flatVideoWithSound();
    const fixtures::TempFolder dir("scan-video-sound");
    const std::string out = dir.path(std::string("out") + GetParam());
    const scantest::Outcome r = scantest::scan({"--video", input, out});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string packets =
        "-select_streams a:0 -show_data_hash MD5 -show_entries packet=data_hash";
    const std::string copied = probe(out, packets);
    EXPECT_FALSE(copied.empty());
    EXPECT_EQ(copied, probe(input, packets));
    const double heard = soundSeconds(input);
    EXPECT_NEAR(heard, 1.6, 0.05);
    EXPECT_NEAR(soundSeconds(out), heard, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Containers, ScanVideoSound, testing::Values(".mkv", ".mp4"),
                         [](const auto& info) { return std::string(info.param).substr(1); });

// The frames with half a minute of sound beside their 1.6 s: a video of the pictures
// ends with them, its sound too.
std::string flatVideoWithLongSound() {
    const std::string path =
        fixtures::cachedPath("video-flat-long-sound.mkv", {flatVideo(), "aac", "30"});
    if (std::filesystem::exists(path)) {
        return path;
    }
    const std::string part = fixtures::tempPath("long-sound.mkv");
    if (fixtures::run("ffmpeg -nostdin -v error -y -i " + quote(flatVideo()) +
                      " -f lavfi -i sine=frequency=440:duration=30 -c:v copy -c:a aac " +
                      quote(part) + " && mv " + quote(part) + " " + quote(path)) != 0) {
        throw std::runtime_error("ffmpeg failed to make " + path);
    }
    return path;
}

TEST_P(ScanVideoSound, ALongerSoundEndsWithThePictures) {
    const std::string input = flatVideoWithLongSound();
    ASSERT_NEAR(soundSeconds(input), 30, 0.05);
    const fixtures::TempFolder dir("scan-video-long-sound");
    const std::string out = dir.path(std::string("out") + GetParam());
    const scantest::Outcome r = scantest::scan({"--video", input, out});
    ASSERT_EQ(r.status, 0) << r.err;
    // The pictures' 40 frames at 25 a second, and at most the sound's last packet
    // (1024 samples at 44100 a second) beyond them.
    const double heard = soundSeconds(out);
    EXPECT_GE(heard, 1.6 - 0.03);
    EXPECT_LE(heard, 1.6 + 0.03);
}

struct Timing {
    const char* name;
    std::vector<double> times;  // seconds of the input's pictures
    const char* extension;
};

void PrintTo(const Timing& t, std::ostream* os) {
    *os << t.name;
}

class ScanVideoTimes : public testing::TestWithParam<Timing> {};

TEST_P(ScanVideoTimes, AreTheInputsFrameForFrame) {
    const Timing& t = GetParam();
    const std::string input =
        fixtures::timedVideo(std::string("video-") + t.name + ".mkv", t.times);
    const fixtures::TempFolder dir("scan-video-times");
    const std::string out = dir.path(std::string("out") + t.extension);
    const scantest::Outcome r = scantest::scan({"--video", "--depth", "5", input, out});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<double> in = frameTimes(input);
    const std::vector<double> got = frameTimes(out);
    ASSERT_EQ(in.size(), t.times.size());
    ASSERT_EQ(got.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_NEAR(got[i], in[i], 0.0011) << "frame " << i;
    }
}

std::vector<double> evenly(int n, double spacing) {
    std::vector<double> t;
    for (int i = 0; i < n; ++i) {
        t.push_back(i * spacing);
    }
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ScanVideoTimes,
    testing::Values(Timing{"ConstantToMatroska", evenly(20, 0.04), ".mkv"},
                    Timing{"VariableToMatroska",
                           {0, 0.04, 0.08, 0.5, 0.52, 0.54, 0.6, 1.2, 1.21, 1.25, 1.3, 2.0},
                           ".mkv"},
                    Timing{"VariableToMp4",
                           {0, 0.033, 0.1, 0.4, 0.45, 0.5, 0.9, 0.95, 1.6, 1.65, 1.7},
                           ".mp4"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
