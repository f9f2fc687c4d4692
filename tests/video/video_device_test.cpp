// SPDX-License-Identifier: GPL-3.0-or-later
// The video device against a table of small self-identifying videos: every frame
// reached by stepping, backing or jumping must be the frame the timeline says.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/errors.h"
#include "support/fixtures.h"
#include "support/packed_bframes.h"
#include "video/display_surface.h"
#include "video/player.h"
#include "video/video_device.h"

using namespace lumirack;

namespace {

struct Case {
    fixtures::VideoRecipe recipe;
    int32_t length;      // expected timeline length
    int keep = 1;        // the encoder kept every keep-th source frame (the rest are gaps)
    bool exact = false;  // lossless at the panel's size: compare every pixel
    const char* packedAs = nullptr;  // the recipe's file repacked with DivX-style B-frames
};

// Test names show the video, not the bytes of the case.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.recipe.name;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string n = info.param.packedAs ? info.param.packedAs : info.param.recipe.name;
    std::replace_if(
        n.begin(), n.end(), [](char c) { return !std::isalnum(uint8_t(c)); }, '_');
    return n;
}

fixtures::VideoRecipe recipe(std::string name, int w, int h, int frames, std::string rate,
                             std::vector<std::string> args, std::string filter = "") {
    return {std::move(name), w, h, frames, std::move(rate), std::move(args), std::move(filter)};
}

std::vector<Case> cases() {
    using V = std::vector<std::string>;
    const V x264 = {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-crf", "18"};
    auto with = [](V a, const V& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    return {
        {recipe("ffv1.avi", 320, 240, 40, "25", {"-c:v", "ffv1", "-pix_fmt", "bgr0"}), 40, 1, true},
        {recipe("rgb24.avi", 320, 240, 20, "25", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}), 20, 1,
         true},
        {recipe("yuv.avi", 320, 240, 20, "25", {"-c:v", "rawvideo", "-pix_fmt", "yuv420p"}), 20},
        {recipe("mjpeg.avi", 320, 240, 30, "25", {"-c:v", "mjpeg", "-q:v", "3"}), 30},
        {recipe("mpeg4-bframes.avi", 320, 240, 90, "25",
                {"-c:v", "mpeg4", "-bf", "2", "-g", "40", "-q:v", "3"}),
         90},
        {recipe("mpeg4-bframes-vfw.avi", 320, 240, 40, "25",
                {"-c:v", "mpeg4", "-bf", "1", "-g", "12", "-q:v", "3", "-vtag", "XVID"}),
         40},
        // A reference and a B-frame in one chunk, then an empty placeholder.
        {recipe("mpeg4-to-pack.avi", 320, 240, 60, "25",
                {"-c:v", "mpeg4", "-bf", "1", "-g", "24", "-q:v", "3"}),
         60, 1, false, "mpeg4-packed.avi"},
        {recipe("msmpeg4.avi", 320, 240, 40, "25", {"-c:v", "msmpeg4", "-g", "15", "-q:v", "3"}),
         40},
        {recipe("h264-bframes.avi", 320, 240, 60, "25", with(x264, {"-g", "24"})), 60},
        {recipe("h264-bframes.mp4", 320, 240, 60, "30", with(x264, {"-g", "20"})), 60},
        // Open groups of pictures: B-frames before a keyframe refer to the group before.
        {recipe("h264-opengop.avi", 320, 240, 60, "25",
                with(x264, {"-g", "16", "-x264-params", "open-gop=1:scenecut=0"})),
         60},
        {recipe("h264-opengop.mkv", 320, 240, 60, "25",
                with(x264, {"-g", "16", "-x264-params", "open-gop=1:scenecut=0"})),
         60},
        {recipe("ffv1.mkv", 320, 240, 30, "25", {"-c:v", "ffv1", "-pix_fmt", "bgr0"}), 30, 1, true},
        {recipe("mjpeg.mov", 320, 240, 30, "25", {"-c:v", "mjpeg", "-q:v", "3"}), 30},
        {recipe("cinepak.avi", 320, 240, 20, "25", {"-c:v", "cinepak"}), 20},
        {recipe("huffyuv.avi", 320, 240, 20, "25", {"-c:v", "huffyuv", "-pix_fmt", "rgb24"}), 20, 1,
         true},
        {recipe("wide-mpeg4.avi", 640, 360, 30, "25", {"-c:v", "mpeg4", "-q:v", "2", "-g", "10"}),
         30},
        {recipe("small.avi", 160, 120, 20, "25", {"-c:v", "mjpeg", "-q:v", "2"}), 20},
        {recipe("dv.avi", 720, 576, 20, "25", {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}), 20},
        // Real files carry sound beside the pictures, interleaved.
        {recipe("mjpeg-sound.avi", 320, 240, 30, "25",
                {"-f", "lavfi", "-i", "sine=frequency=440:duration=1.2", "-c:v", "mjpeg", "-q:v",
                 "3", "-c:a", "pcm_s16le", "-shortest"}),
         30},
        {recipe("h264-aac.mp4", 320, 240, 30, "25",
                with({"-f", "lavfi", "-i", "sine=frequency=440:duration=1.2", "-c:a", "aac",
                      "-shortest", "-g", "12"},
                     x264)),
         30},
        // One picture in five, the gaps kept as empty chunks: frame p shows the last
        // picture at or before it.
        {recipe("gaps.avi", 320, 240, 60, "25",
                {"-c:v", "mjpeg", "-q:v", "3", "-fps_mode", "passthrough"},
                "select='not(mod(n\\,5))'"),
         56, 5},
    };
}

// Where a picture of w x h shows in a panel of pw x ph (fitted, centred).
struct Fit {
    int x, y, w, h;
};
Fit fitOf(int w, int h, int pw, int ph, double sar = 1.0) {
    const double sw = w * sar;
    const double s = std::min(pw / sw, ph / double(h));
    const int fw = int(std::lround(sw * s));
    const int fh = int(std::lround(h * s));
    return {(pw - fw) / 2, (ph - fh) / 2, fw, fh};
}

class VideoDeviceTest : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        path_ = fixtures::makeVideo(GetParam().recipe);
        if (GetParam().packedAs) {
            path_ = fixtures::packBFrames(path_, GetParam().packedAs);
        }
        device_.setDisplay(&surface_);
        device_.open(path_);
    }

    int expectedFrame(int32_t position) const {
        const Case& c = GetParam();
        const int32_t p = std::min(position, device_.length() - 1);
        return p / c.keep * c.keep;
    }

    // The frame number the panel shows now.
    int shownFrame() const {
        const auto& recipe = GetParam().recipe;
        const double sar = recipe.name.rfind("dv", 0) == 0 ? 16.0 / 15.0 : 1.0;
        const Fit f = fitOf(recipe.width, recipe.height, surface_.width(), surface_.height(), sar);
        return fixtures::identifyColumn(surface_.pixels(), surface_.width(), f.x + f.w / 2, f.y,
                                        f.h);
    }

    void expectShows(int32_t position) {
        ASSERT_EQ(device_.position(), position);
        EXPECT_EQ(shownFrame(), expectedFrame(position)) << "at position " << position;
        if (GetParam().exact) {
            const int k = expectedFrame(position);
            for (int y = 0; y < 240; ++y) {
                for (int x = 0; x < 320; ++x) {
                    if (surface_.pixel(x, y) != fixtures::framePixel(k, x, y, 320, 240)) {
                        FAIL() << "pixel " << x << "," << y << " of frame " << k;
                    }
                }
            }
        }
    }

    std::string path_;
    DisplaySurface surface_{320, 240};
    VideoDevice device_;
};

TEST_P(VideoDeviceTest, LengthIsTheTimelineAtTheNominalRate) {
    EXPECT_TRUE(device_.hasVideo());
    EXPECT_EQ(device_.length(), GetParam().length);
    EXPECT_EQ(device_.position(), 0);
}

TEST_P(VideoDeviceTest, OpenShowsTheFirstFrame) {
    expectShows(0);
}

TEST_P(VideoDeviceTest, EveryFrameInTurn) {
    for (int32_t p = 1; p <= device_.length(); ++p) {
        ASSERT_EQ(device_.seek(p), kDeviceOk);
        expectShows(p);
    }
}

// The coded picture on show, by its place in display order: the same through a gap.
TEST_P(VideoDeviceTest, ShownPictureNamesTheCodedPicture) {
    for (int32_t p = 0; p <= device_.length(); ++p) {
        ASSERT_EQ(device_.seek(p), kDeviceOk);
        EXPECT_EQ(device_.shownPicture(), expectedFrame(p) / GetParam().keep)
            << "at position " << p;
    }
    device_.close();
    EXPECT_EQ(device_.shownPicture(), -1);
}

TEST_P(VideoDeviceTest, JumpsBackwardsAndForwards) {
    std::mt19937 random(7);
    const int32_t n = device_.length();
    std::vector<int32_t> targets = {n - 1, 0, n, n / 2, n / 2 - 1, n / 2 + 1, 1, n - 2};
    for (int i = 0; i < 30; ++i) {
        targets.push_back(int32_t(random() % uint32_t(n + 1)));
    }
    for (int32_t p : targets) {
        ASSERT_EQ(device_.seek(p), kDeviceOk);
        expectShows(p);
    }
}

// While readers side by side do the reading, the device lets go of its decoder's
// pictures: nothing is on show, and every frame shows itself again after, the one
// it stood at included.
TEST_P(VideoDeviceTest, LetsGoOfItsPicturesAndShowsEveryFrameAgain) {
    const int32_t n = device_.length();
    ASSERT_EQ(device_.seek(n / 2), kDeviceOk);
    device_.letGoOfPictures();
    EXPECT_EQ(device_.shownPicture(), -1);
    EXPECT_EQ(device_.position(), n / 2);
    for (int32_t p : {n / 2, n / 2 + 1, 0, n - 1, 1}) {
        ASSERT_EQ(device_.seek(p), kDeviceOk);
        expectShows(p);
    }
}

TEST_P(VideoDeviceTest, PlayerStepsAndBacksByTheStepCount) {
    Player player;
    player.device().setDisplay(&surface_);
    player.fileName = path_;
    player.open();
    const int32_t n = player.length();
    EXPECT_EQ(player.frames(), n / 10);
    player.setFrames(3);
    for (int i = 0; i < 5; ++i) {
        player.step();
    }
    EXPECT_EQ(player.position(), std::min(15, n));
    player.back();
    player.back();
    EXPECT_EQ(player.position(), std::min(15, n) - 6);
    // The panel now shows what the player's device drew last.
    const int shown = shownFrame();
    EXPECT_EQ(shown, (std::min(15, n) - 6) / GetParam().keep * GetParam().keep);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VideoDeviceTest, testing::ValuesIn(cases()), caseName);

}  // namespace
