// SPDX-License-Identifier: GPL-3.0-or-later
// Seeks are used only where they are proven to land on what stepping through shows:
// a file of a kind that neither the readers' table nor the real-file check holds
// (a codec or a container never checked) is read by stepping, with one reader,
// whatever --jobs says, and still shows every strip's own frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scan_run.h"
#include "slitscan/slit_scan.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "video/player.h"
#include "video/video_device.h"

using namespace scantest;

namespace {

struct KindCase {
    std::string name;
    fixtures::VideoRecipe recipe;
    bool proven = false;
};

std::vector<KindCase> kindCases() {
    const auto recipe = [](const std::string& name, std::vector<std::string> args) {
        return fixtures::VideoRecipe{name, 320, 240, 100, "25", std::move(args), ""};
    };
    return {
        // Sorenson Video in QuickTime: a container that is checked, a codec that is not.
        {"svq1_in_mov", recipe("unproven-svq1.mov", {"-c:v", "svq1", "-g", "10"}), false},
        // MPEG-4 Part 2 in NUT: a codec that is checked, a container that is not.
        {"mpeg4_in_nut", recipe("unproven-mpeg4.nut", {"-c:v", "mpeg4", "-g", "10", "-q:v", "4"}),
         false},
        // Both checked; a decoder of one picture at a time, whose count of pictures
        // made is what a run asked for (frame threads run ahead).
        {"msmpeg4_in_avi", recipe("proven-msmpeg4.avi", {"-c:v", "msmpeg4v3", "-g", "10"}), true},
    };
}

class UnprovenSeeks : public testing::TestWithParam<KindCase> {};

TEST_P(UnprovenSeeks, StripsFarApartAreSteppedToAndShowTheirOwnFrames) {
    const KindCase& c = GetParam();
    const std::string video = fixtures::makeVideo(c.recipe);
    lumirack::Player player;
    player.fileName = video;
    player.open();
    lumirack::VideoDevice& device = player.device();
    ASSERT_EQ(device.seeksProven(), c.proven);
    lumirack::CaptureOptions o;
    o.width = 1;
    o.sourceWidth = device.videoWidth();
    o.stripHeight = device.videoHeight();
    o.picture = [&device] { return device.currentPicture(); };
    o.frames = lumirack::CaptureOptions::Frames{0, device.length() - 1};
    o.strips = lumirack::CaptureOptions::Strips{5, false};
    const int64_t opened = device.picturesDecoded();
    const auto image = lumirack::runCapture(player, o);
    const int64_t decoded = device.picturesDecoded() - opened;
    const auto& strips = image->record().strips;
    ASSERT_EQ(strips.size(), 5u);
    for (std::size_t i = 0; i < strips.size(); ++i) {
        EXPECT_EQ(
            fixtures::identifyColumn(image->data(), image->width(), int(i), 0, image->height()),
            strips[i].frame)
            << "strip " << i;
    }
    // Stepping decodes every picture up to the last strip's; a seek to each strip's
    // keyframe group (a keyframe every 10) decodes far fewer.
    const int32_t last = strips.back().frame;
    if (c.proven) {
        EXPECT_LT(decoded, last * 2 / 3);
    } else {
        EXPECT_GE(decoded, last) << "of the " << last + 1 << " pictures up to the last strip";
    }
}

// --jobs asks for readers side by side, which start their stretches with seeks:
// not for a kind whose seeks are unproven. The result is one reader's either way.
TEST_P(UnprovenSeeks, ReadersSideBySideGiveOneReadersBytes) {
    const KindCase& c = GetParam();
    const std::string video = fixtures::makeVideo(c.recipe);
    std::vector<std::string> images;
    for (const std::string jobs : {"1", "4"}) {
        const std::string out = fixtures::tempPath("unproven-" + c.name + "-" + jobs + ".bmp");
        const Outcome o = scan({"--quiet", "--native", "-w", "2", "--jobs", jobs, video, out});
        ASSERT_EQ(o.status, 0) << o.err;
        images.push_back(fixtures::readFile(out));
    }
    EXPECT_TRUE(images[0] == images[1]) << "--jobs 4 differs from --jobs 1";
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnprovenSeeks, testing::ValuesIn(kindCases()),
                         [](const testing::TestParamInfo<KindCase>& info) {
                             return info.param.name;
                         });

}  // namespace
