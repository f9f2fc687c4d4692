// SPDX-License-Identifier: GPL-3.0-or-later
// Videos whose first pictures cannot be decoded (damaged on a card, copied without
// their first keyframe, or a recording begun mid-stream) open all the same and run from the first
// picture that decodes, as FFmpeg's own program shows them: each frame shows the
// picture FFmpeg shows for it, the frames before the first good picture show that
// one, and the time axis marks those as repeats.

#include <gtest/gtest.h>

#include <filesystem>

#include "base/errors.h"
#include "cli/scanned_strips.h"
#include "support/ffmpeg_pictures.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/packet_damage.h"
#include "video/display_surface.h"
#include "video/player.h"
#include "video/video_device.h"

using namespace lumirack;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 75;

fixtures::VideoRecipe recipe(const std::string& name, std::vector<std::string> args) {
    return {"first-" + name, kWidth, kHeight, kFrames, "25", std::move(args), ""};
}

fixtures::VideoRecipe mjpeg(const std::string& container) {
    return recipe("mjpeg." + container, {"-c:v", "mjpeg", "-q:v", "4"});
}
fixtures::VideoRecipe h264(const std::string& container) {
    return recipe("h264." + container,
                  {"-c:v", "libx264", "-preset", "veryfast", "-g", "20", "-bf", "3"});
}
// A keyframe every twelve pictures; those between carry the coder's state over.
fixtures::VideoRecipe ffv1Mkv() {
    return recipe("ffv1.mkv", {"-c:v", "ffv1", "-g", "12"});
}
fixtures::VideoRecipe mpeg1Ps() {
    return recipe("mpeg1.mpg", {"-c:v", "mpeg1video", "-bf", "2", "-g", "12", "-f", "mpeg"});
}
fixtures::VideoRecipe mpeg2Vob() {
    return recipe("mpeg2.vob", {"-c:v", "mpeg2video", "-bf", "2", "-g", "15", "-f", "vob"});
}

struct Case {
    std::string name;
    fixtures::VideoRecipe base;
    int pictures = 1;  // the first pictures damaged, or left out
    fixtures::PictureDamage how = fixtures::PictureDamage::Zeroed;
    bool leftOut = false;  // the packets copied without them, the file starting later
    // Or the file without its first bytes, as a recording begun mid-stream: whole
    // packs of a program stream, the first picture kept only in part.
    std::size_t cut = 0;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

using fixtures::PictureDamage;

std::vector<Case> cases() {
    return {
        {"mjpeg_avi_zeroed", mjpeg("avi")},
        {"mjpeg_avi_flipped", mjpeg("avi"), 1, PictureDamage::Flipped},
        {"mjpeg_avi_first_three_zeroed", mjpeg("avi"), 3},
        {"mjpeg_mp4_flipped", mjpeg("mp4"), 1, PictureDamage::Flipped},
        {"mjpeg_mkv_zeroed", mjpeg("mkv")},
        {"mjpeg_mkv_first_two_flipped", mjpeg("mkv"), 2, PictureDamage::Flipped},
        // The pictures up to the next keyframe refer to the lost one.
        {"h264_mp4_zeroed", h264("mp4")},
        {"h264_mp4_second_half_lost", h264("mp4"), 1, PictureDamage::SecondHalf},
        {"h264_mkv_flipped", h264("mkv"), 1, PictureDamage::Flipped},
        {"ffv1_mkv_zeroed", ffv1Mkv()},
        // The first packets missing, keyframe and all: decoding starts at the next one.
        {"h264_mp4_without_its_first_keyframe", h264("mp4"), 3, PictureDamage::Zeroed, true},
        {"ffv1_mkv_without_its_first_keyframe", ffv1Mkv(), 1, PictureDamage::Zeroed, true},
        {"mpeg1_ps_cut_in_its_first_group", mpeg1Ps(), 0, PictureDamage::Zeroed, false, 4096},
        {"mpeg2_vob_cut_in_its_first_group", mpeg2Vob(), 0, PictureDamage::Zeroed, false, 4096},
    };
}

// The damaged file, made once per case.
std::string damaged(const Case& c) {
    const std::string base = fixtures::makeVideo(c.base);
    const std::string ext = std::filesystem::path(base).extension().string();
    if (c.leftOut) {
        const std::string path = fixtures::cachedPath("first-" + c.name + ext, {base, c.name});
        if (!std::filesystem::exists(path)) {
            const std::string tmp = fixtures::tempPath("partial" + ext);
            const int status =
                fixtures::run("ffmpeg -nostdin -loglevel error -y -i " + fixtures::quote(base) +
                              " -c copy -bsf:v 'noise=drop=lt(n\\," + std::to_string(c.pictures) +
                              ")' " + fixtures::quote(tmp));
            if (status != 0) {
                throw std::runtime_error("ffmpeg cannot copy " + base);
            }
            std::filesystem::rename(tmp, path);
        }
        return path;
    }
    const std::string bytes = fixtures::readFile(base);
    if (c.cut > 0) {
        return fixtures::writeFile("first-" + c.name + ext, bytes.substr(c.cut));
    }
    return fixtures::writeFile(
        "first-" + c.name + ext,
        fixtures::damagePackets(bytes, fixtures::firstVideoPackets(base, c.pictures), c.how));
}

class FirstPicture : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        path_ = damaged(GetParam());
        shown_ = fixtures::ffmpegPictures(path_, kWidth, kHeight, "25");
        ASSERT_FALSE(shown_.empty());
        // The first picture that decodes is shown at its own frame and, before it,
        // at every frame from the start.
        first_ = shown_.front();
        while (own_ + 1 < int(shown_.size()) && shown_[std::size_t(own_ + 1)] == first_) {
            ++own_;
        }
        ASSERT_GT(own_, 0) << "FFmpeg decodes the first picture: the case damages nothing";
        ASSERT_LT(own_ + 1, int(shown_.size()));
    }

    std::string path_;
    std::vector<int> shown_;  // FFmpeg's picture for each frame
    int first_ = -1;          // the first picture that decodes
    int own_ = 0;             // its own frame
};

// The scanner's run from frame 0: strip k is FFmpeg's picture for frame k; the
// strips before the first good picture show that one and are repeats, its own strip
// is not, and later strips repeat only where FFmpeg shows a picture again.
TEST_P(FirstPicture, EveryStripIsFfmpegsPictureAndTheStandInsAreRepeats) {
    const std::vector<scantest::ScannedStrip> strips = scantest::scanEveryFrame(path_, kHeight);
    ASSERT_EQ(strips.size(), shown_.size()) << "the timeline is FFmpeg's";
    for (std::size_t k = 0; k < strips.size(); ++k) {
        SCOPED_TRACE("strip " + std::to_string(k));
        EXPECT_EQ(strips[k].picture, shown_[k]);
        const bool again = int(k) < own_ || (int(k) > own_ && shown_[k] == shown_[k - 1]);
        EXPECT_EQ(strips[k].repeat, again);
    }
}

// Jumps backwards and about land on the same pictures, the start included.
TEST_P(FirstPicture, JumpsShowFfmpegsPictures) {
    DisplaySurface panel(320, 240);
    VideoDevice device;
    device.setDisplay(&panel);
    device.open(path_);
    ASSERT_EQ(device.length(), int32_t(shown_.size()));
    const int32_t n = device.length();
    const auto check = [&](int32_t p) {
        SCOPED_TRACE("at " + std::to_string(p));
        EXPECT_EQ(device.seek(p), kDeviceOk);
        EXPECT_EQ(fixtures::identifyColumn(panel.pixels(), 320, 160, 0, 240), shown_[p]);
        if (p <= own_) {
            EXPECT_EQ(device.showsOwnPicture(), p == own_);
        }
    };
    for (int32_t p = n - 1; p >= 0; p -= 5) {
        check(p);
    }
    for (int32_t i = 0; i < n; ++i) {
        check(i * 37 % n);
    }
    check(0);
}

// The window's player opens it, showing the first good picture, and steps on.
TEST_P(FirstPicture, ThePlayerOpensIt) {
    DisplaySurface panel(320, 240);
    Player player;
    player.device().setDisplay(&panel);
    player.fileName = path_;
    ASSERT_NO_THROW(player.open());
    EXPECT_EQ(player.mode(), PlayerMode::Stopped);
    EXPECT_TRUE(player.capabilities().canStep);
    EXPECT_EQ(fixtures::identifyColumn(panel.pixels(), 320, 160, 0, 240), first_);
    player.setFrames(own_ + 1);
    player.step();
    EXPECT_EQ(player.error(), kDeviceOk);
    EXPECT_EQ(player.position(), own_ + 1);
    EXPECT_EQ(fixtures::identifyColumn(panel.pixels(), 320, 160, 0, 240),
              shown_[std::size_t(own_ + 1)]);
}

INSTANTIATE_TEST_SUITE_P(Table, FirstPicture, testing::ValuesIn(cases()), caseName);

// A video none of whose pictures decodes is still refused, with the reason.
TEST(FirstPictureNone, AVideoOfNoDecodablePictureIsRefused) {
    const std::string base = fixtures::makeVideo(mjpeg("avi"));
    const std::string path = fixtures::writeFile(
        "first-none.avi",
        fixtures::damagePackets(fixtures::readFile(base),
                                fixtures::firstVideoPackets(base, kFrames), PictureDamage::Zeroed));
    VideoDevice device;
    try {
        device.open(path);
        FAIL() << "opens";
    } catch (const EMCIDeviceError& e) {
        EXPECT_NE(std::string(e.what()).find("its first frame cannot be decoded"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(device.isOpen());
}

}  // namespace
