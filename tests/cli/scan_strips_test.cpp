// SPDX-License-Identifier: GPL-3.0-or-later
// lumirack-scan --strips N: the stretch laid out in N strips of equal duration, each
// the frame at the middle of its slice, or with --keyframes the keyframe nearest it.
// Which frame a strip shows is read from its pixels (the fixtures' frames say which
// they are) and from the time axis; a sampled strip must be the very strip a run of
// every frame takes of that frame, and a sampled run must decode far fewer pictures.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/scan_run.h"
#include "slitscan/slit_scan.h"
#include "support/bmp_fields.h"
#include "support/command.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"
#include "video/player.h"
#include "video/video_device.h"

namespace {

using fixtures::bmpPixel;
using fixtures::le32;
using fixtures::quote;
using fixtures::readFile;
using fixtures::runCapturing;
using scantest::lossless;
using scantest::Outcome;
using scantest::scan;

// Lossy fixtures large enough for their frames to still say which they are.
constexpr int kLossyW = 96, kLossyH = 72;

// H.264 with B-frames (some of them not referred to) and a keyframe exactly every
// 10 frames: no keyframe at a change of scene, which every fixture frame is.
std::string h264(int frames, int gop) {
    const std::string g = std::to_string(gop);
    return fixtures::makeVideo({"strips-h264-g" + g + ".mp4",
                                kLossyW,
                                kLossyH,
                                frames,
                                "25",
                                {"-c:v", "libx264", "-g", g, "-keyint_min", g, "-sc_threshold", "0",
                                 "-bf", "3", "-crf", "10", "-pix_fmt", "yuv420p"},
                                ""});
}

// MPEG-4 in AVI, a keyframe every 7 frames: its pictures carry no times, so their
// order is counted from the decoder's output.
std::string mpeg4(int frames) {
    return fixtures::makeVideo({"strips-mpeg4-g7.avi",
                                kLossyW,
                                kLossyH,
                                frames,
                                "25",
                                {"-c:v", "mpeg4", "-g", "7", "-q:v", "2"},
                                ""});
}

struct Scanned {
    std::string bmp;
    std::vector<int> csvFrames;  // the time axis's frame of each strip
};

// The frame of each row of a --timecodes CSV (strip,position,frame,time,repeat,
// since_zero).
std::vector<int> csvFrames(const std::string& path) {
    std::istringstream csv(readFile(path));
    std::string row;
    std::getline(csv, row);
    std::vector<int> frames;
    while (std::getline(csv, row)) {
        std::istringstream fields(row);
        std::string strip, position, frame;
        std::getline(fields, strip, ',');
        std::getline(fields, position, ',');
        std::getline(fields, frame, ',');
        frames.push_back(std::stoi(frame));
    }
    return frames;
}

Scanned scanTo(const fixtures::TempFolder& dir, const std::string& name,
               std::vector<std::string> args, const std::string& video) {
    const std::string csv = dir.path(name + ".csv");
    args.insert(args.begin(), {"--quiet", "--timecodes", csv});
    args.push_back(video);
    args.push_back(dir.path(name + ".bmp"));
    const Outcome r = scan(args);
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0) {
        return {};
    }
    return {readFile(dir.path(name + ".bmp")), csvFrames(csv)};
}

// The fixture frame column x of a native scan of `height` rows shows.
int frameOfColumn(const std::string& bmp, int x, int height) {
    return fixtures::identifyBands([&](int band) {
        return bmpPixel(bmp, x, (2 * band + 1) * height / (2 * fixtures::kBands));
    });
}

std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args) {
        s += a + " ";
    }
    return s;
}

// --- strip i shows the frame at the middle of its slice ---------------------------

struct MiddleCase {
    const char* name;
    int frames;                     // of the fixture
    std::vector<std::string> args;  // --strips N, and the stretch
    std::vector<int> shown;         // the frame of each strip
};

class ScanStripsMiddle : public ::testing::TestWithParam<MiddleCase> {};

TEST_P(ScanStripsMiddle, EachStripShowsItsSlicesMiddleFrame) {
    const MiddleCase& c = GetParam();
    fixtures::TempFolder dir("strips-middle");
    std::vector<std::string> args = {"--native", "-w", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Scanned s = scanTo(dir, "s", args, lossless(24, 16, c.frames));
    ASSERT_FALSE(s.bmp.empty());
    ASSERT_EQ(int(le32(s.bmp, 18)), int(c.shown.size())) << "one column a strip";
    EXPECT_EQ(s.csvFrames, c.shown);
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
        EXPECT_EQ(frameOfColumn(s.bmp, int(i), 16), c.shown[i]) << "strip " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Slices, ScanStripsMiddle,
    ::testing::Values(
        MiddleCase{"AsManyStripsAsFramesIsEveryFrame", 7, {"--strips", "7"}, {0, 1, 2, 3, 4, 5, 6}},
        MiddleCase{"OneStripIsTheMiddleFrame", 7, {"--strips", "1"}, {3}},
        MiddleCase{"OneStripOfAnEvenCountRoundsDown", 8, {"--strips", "1"}, {3}},
        // slices 0-2, 3-5, 6-9
        MiddleCase{"UnevenSlicesLastLongest", 10, {"--strips", "3"}, {1, 4, 7}},
        // slices 0-1, 2-4, 5-6, 7-9
        MiddleCase{"UnevenSlicesAlternate", 10, {"--strips", "4"}, {0, 3, 5, 8}},
        // frames 2-10 in slices 2-5, 6-10
        MiddleCase{"StretchFromTo", 14, {"--strips", "2", "--from", "2", "--to", "10"}, {3, 8}},
        MiddleCase{"StretchFromOnly", 12, {"--strips", "3", "--from", "6"}, {6, 8, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- with --keyframes, the keyframe nearest that frame ----------------------------

// The fixture's keyframes in display order, as FFmpeg's own probe sees them.
std::vector<int> probedKeyframes(const std::string& video) {
    const fixtures::Ran r = runCapturing(
        "ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -of csv=p=0 " +
        quote(video));
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<int> keys;
    std::string line;
    // A frame's row, then rows of its side data, which are empty here.
    for (int frame = 0; std::getline(lines, line);) {
        if (line.empty()) {
            continue;
        }
        if (line.rfind('1', 0) == 0) {
            keys.push_back(frame);
        }
        ++frame;
    }
    return keys;
}

// Lossless, every frame a keyframe.
std::string intraOnly(int frames) {
    return fixtures::makeVideo({"strips-ffv1-g1.avi",
                                kLossyW,
                                kLossyH,
                                frames,
                                "25",
                                {"-c:v", "ffv1", "-g", "1", "-pix_fmt", "bgr0"},
                                ""});
}

enum class Fixture { Lossless, H264, Mpeg4, IntraOnly };

std::string videoOf(Fixture f, int frames) {
    switch (f) {
        case Fixture::Lossless:
            return lossless(kLossyW, kLossyH, frames);
        case Fixture::H264:
            return h264(frames, 10);
        case Fixture::Mpeg4:
            return mpeg4(frames);
        case Fixture::IntraOnly:
            return intraOnly(frames);
    }
    return {};
}

struct KeyCase {
    const char* name;
    Fixture fixture;
    int frames;
    std::vector<std::string> args;
    std::vector<int> keys;   // the fixture's keyframes
    std::vector<int> shown;  // the keyframe of each strip
};

class ScanStripsKeyframes : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ScanStripsKeyframes, EachStripShowsTheNearestKeyframe) {
    const KeyCase& c = GetParam();
    const std::string video = videoOf(c.fixture, c.frames);
    ASSERT_EQ(probedKeyframes(video), c.keys) << "the fixture's keyframes";
    fixtures::TempFolder dir("strips-keys");
    std::vector<std::string> args = {"--native", "-w", "1", "--keyframes"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Scanned s = scanTo(dir, "s", args, video);
    ASSERT_FALSE(s.bmp.empty());
    EXPECT_EQ(s.csvFrames, c.shown);
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
        EXPECT_EQ(frameOfColumn(s.bmp, int(i), kLossyH), c.shown[i]) << "strip " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ScanStripsKeyframes,
    ::testing::Values(
        // middles 3, 12, 21, 30
        KeyCase{"H264NearestOnEitherSide",
                Fixture::H264,
                35,
                {"--strips", "4"},
                {0, 10, 20, 30},
                {0, 10, 20, 30}},
        // middle 15 of frames 10-20: keyframes 10 and 20 are as near, the earlier wins
        KeyCase{"H264TieTakesTheEarlier",
                Fixture::H264,
                35,
                {"--strips", "1", "--from", "10", "--to", "20"},
                {0, 10, 20, 30},
                {10}},
        // middle 16 of frames 13-19, which hold no keyframe: the nearest around them
        KeyCase{"H264NoKeyframeInsideTheStretch",
                Fixture::H264,
                35,
                {"--strips", "1", "--from", "13", "--to", "19"},
                {0, 10, 20, 30},
                {20}},
        // middles 3, 10, 17, 24, 31: keyframe 20 is nearest to two
        KeyCase{"H264SeveralStripsOneKeyframe",
                Fixture::H264,
                35,
                {"--strips", "5"},
                {0, 10, 20, 30},
                {0, 10, 20, 20, 30}},
        // middles 4, 14, 24 with keyframes every 7
        KeyCase{"Mpeg4CountedOrder",
                Fixture::Mpeg4,
                30,
                {"--strips", "3"},
                {0, 7, 14, 21, 28},
                {7, 14, 21}},
        // every frame a keyframe: the middles themselves
        KeyCase{"EveryFrameAKeyframe",
                Fixture::IntraOnly,
                10,
                {"--strips", "3"},
                {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                {1, 4, 7}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a sampled strip is the full run's strip of the same frame --------------------

struct SameCase {
    const char* name;
    Fixture fixture;
    std::vector<std::string> mode;  // how strips are cut
    int stripWidth;                 // columns a strip in the image
    bool keyframes;
};

class ScanStripsSameAsFull : public ::testing::TestWithParam<SameCase> {};

TEST_P(ScanStripsSameAsFull, ByteForByte) {
    const SameCase& c = GetParam();
    constexpr int kFrames = 45;
    const std::string video = videoOf(c.fixture, kFrames);
    fixtures::TempFolder dir("strips-same");
    std::vector<std::string> full = c.mode;
    full.insert(full.end(), {"--from", "0"});
    std::vector<std::string> sampled = c.mode;
    sampled.insert(sampled.end(), {"--strips", "6"});
    if (c.keyframes) {
        sampled.push_back("--keyframes");
    }
    const Scanned all = scanTo(dir, "full", full, video);
    const Scanned some = scanTo(dir, "some", sampled, video);
    ASSERT_FALSE(all.bmp.empty());
    ASSERT_FALSE(some.bmp.empty());
    ASSERT_EQ(int(all.csvFrames.size()), kFrames);
    ASSERT_EQ(some.csvFrames.size(), 6u);
    const int height = int(le32(all.bmp, 22));
    ASSERT_EQ(int(le32(some.bmp, 22)), height);
    for (std::size_t i = 0; i < some.csvFrames.size(); ++i) {
        const int frame = some.csvFrames[i];
        ASSERT_EQ(all.csvFrames[std::size_t(frame)], frame);
        int differ = 0;
        for (int dx = 0; dx < c.stripWidth; ++dx) {
            for (int y = 0; y < height; ++y) {
                differ += bmpPixel(some.bmp, int(i) * c.stripWidth + dx, y) !=
                          bmpPixel(all.bmp, frame * c.stripWidth + dx, y);
            }
        }
        EXPECT_EQ(differ, 0) << "strip " << i << " (frame " << frame << ") of " << joined(sampled);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ScanStripsSameAsFull,
    ::testing::Values(SameCase{"H264Native", Fixture::H264, {"--native", "-w", "2"}, 2, false},
                      SameCase{"H264Panel", Fixture::H264, {"-w", "3"}, 3, false},
                      SameCase{"H264Barcode", Fixture::H264, {"--native", "--barcode"}, 1, false},
                      SameCase{"H264Keyframes", Fixture::H264, {"--native", "-w", "2"}, 2, true},
                      SameCase{"H264PanelKeyframes", Fixture::H264, {"-w", "3"}, 3, true},
                      SameCase{"Mpeg4Native", Fixture::Mpeg4, {"--native", "-w", "2"}, 2, false},
                      SameCase{"Mpeg4Keyframes", Fixture::Mpeg4, {"--native", "-w", "2"}, 2, true},
                      SameCase{"LosslessReduced",
                               Fixture::Lossless,
                               {"--native", "-w", "8", "--reduce", "max"},
                               1,
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanStripsSlits, EverySlitsImageHoldsTheSameFrames) {
    const std::string video = h264(45, 10);
    fixtures::TempFolder dir("strips-slits");
    const Outcome all = scan({"--quiet", "--native", "-w", "1", "--slit-x", "10,60", "--from", "0",
                              video, dir.path("full.bmp")});
    ASSERT_EQ(all.status, 0) << all.err;
    const Outcome r = scan({"--quiet", "--native", "-w", "1", "--slit-x", "10,60", "--strips", "5",
                            "--timecodes", dir.path("s.csv"), video, dir.path("s.bmp")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<int> frames = csvFrames(dir.path("s.csv"));
    ASSERT_EQ(frames.size(), 5u);
    for (const char* slit : {"10", "60"}) {
        const std::string some = readFile(dir.path(std::string("s-") + slit + ".bmp"));
        const std::string full = readFile(dir.path(std::string("full-") + slit + ".bmp"));
        for (std::size_t i = 0; i < frames.size(); ++i) {
            for (int y = 0; y < kLossyH; ++y) {
                ASSERT_EQ(bmpPixel(some, int(i), y), bmpPixel(full, frames[i], y))
                    << "slit " << slit << " strip " << i;
            }
        }
    }
}

// --- only what is shown is decoded ---------------------------------------------------

struct Cost {
    int64_t decoded = 0;  // pictures the run decoded
    std::vector<int32_t> shown;
};

// The pictures decoded so far, once the decoder has nothing in flight: the frame
// threads run ahead of the opening's first picture, and would count in whatever
// comes next. Showing the last keyframe alone drains them.
int64_t settled(lumirack::VideoDevice& device) {
    device.setPassing(lumirack::VideoDevice::Passing::KeyframesAlone);
    EXPECT_EQ(device.seek(device.keyframePositions().back()), lumirack::kDeviceOk);
    device.setPassing(lumirack::VideoDevice::Passing::Everything);
    return device.picturesDecoded();
}

// A sampled run of the scanner's own, counting what its device decodes beyond the
// opening.
Cost sampledRun(const std::string& video, int32_t strips, bool keyframes) {
    lumirack::Player player;
    player.fileName = video;
    player.open();
    lumirack::VideoDevice& device = player.device();
    lumirack::CaptureOptions c;
    c.width = 1;
    c.sourceWidth = device.videoWidth();
    c.frames = lumirack::CaptureOptions::Frames{0, device.length() - 1};
    c.strips = lumirack::CaptureOptions::Strips{strips, keyframes};
    const int64_t opened = settled(device);
    const auto result = lumirack::runCapture(player, c);
    Cost cost{device.picturesDecoded() - opened, {}};
    for (const auto& s : result->record().strips) {
        cost.shown.push_back(s.frame);
    }
    return cost;
}

// The same frames shown by plain moves, every picture on the way decoded.
int64_t plainMoves(const std::string& video, const std::vector<int32_t>& frames) {
    lumirack::VideoDevice device;
    device.open(video);
    const int64_t opened = settled(device);
    for (const int32_t f : frames) {
        EXPECT_EQ(device.seek(f), lumirack::kDeviceOk);
    }
    return device.picturesDecoded() - opened;
}

TEST(ScanStripsCost, ExactStripsSkipPicturesNobodySees) {
    constexpr int kFrames = 300;
    const std::string video = h264(kFrames, 50);
    const Cost cost = sampledRun(video, 5, false);
    ASSERT_EQ(cost.shown, (std::vector<int32_t>{29, 89, 149, 209, 269}));
    const int64_t plain = plainMoves(video, cost.shown);
    EXPECT_LT(cost.decoded, kFrames / 2) << "of " << kFrames << " pictures";
    EXPECT_LT(cost.decoded, plain * 9 / 10)
        << "the unseen pictures nothing refers to are skipped: " << cost.decoded << " of " << plain;
}

TEST(ScanStripsCost, KeyframesDecodeOnePictureAStrip) {
    constexpr int kFrames = 300;
    const Cost cost = sampledRun(h264(kFrames, 50), 6, true);
    ASSERT_EQ(cost.shown, (std::vector<int32_t>{0, 50, 100, 150, 200, 250}))
        << "middles 24, 74, 124, 174, 224, 274";
    EXPECT_LE(cost.decoded, 6) << "one picture a strip";
}

// --- refusals: before any step, nothing written ---------------------------------------

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
};

class ScanStripsRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ScanStripsRefusals, FailBeforeAnyStepWritingNothing) {
    const RefusalCase& c = GetParam();
    fixtures::TempFolder dir("strips-refused");
    std::vector<std::string> args = c.args;
    args.insert(args.end(),
                {"--timecodes", dir.path("t.csv"), lossless(24, 16, 6), dir.path("s.bmp")});
    const Outcome r = scan(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(dir.entries().empty()) << "nothing written";
    if (c.status == 2) {
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ScanStripsRefusals,
    ::testing::Values(
        RefusalCase{"MoreStripsThanFrames", {"--native", "--strips", "7"}, 1, "7 strips"},
        RefusalCase{"MoreStripsThanTheStretch",
                    {"--strips", "3", "--from", "2", "--to", "3"},
                    1,
                    "2 frames"},
        RefusalCase{"NoStrips", {"--native", "--strips", "0"}, 1, "0 strips"},
        RefusalCase{"NegativeStrips", {"--strips", "-2"}, 1, "-2 strips"},
        RefusalCase{"NotANumber", {"--strips", "many"}, 1, "many"},
        RefusalCase{"KeyframesWithoutStrips",
                    {"--native", "--keyframes"},
                    2,
                    "--keyframes needs --strips"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
