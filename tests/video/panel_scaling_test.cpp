// SPDX-License-Identifier: GPL-3.0-or-later
// An upright picture reaches the panel in its place, scaled as FFmpeg scales it by a
// filter of the panel's kind, every so many rows left out where the panel has far
// fewer (and a picture of 24-bit RGB at the panel's size copied exactly): down, up,
// with bars, packed, planar, RGB and with a palette. Each frame still tells its
// number in the strip's column, and nothing of the picture spills into the face
// around it.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/swscaled.h"
#include "video/display_surface.h"
#include "video/video_device.h"

using namespace lumirack;

namespace {

struct Case {
    std::string label;
    std::string format;
    std::string codec;
    int width, height;
    // Where the picture lies in the 320 x 240 panel, and every how many of its rows
    // are scaled.
    int x, y, w, h;
    int skip;
    bool exact = false;  // copied, not scaled
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.label;
}

std::string videoOf(const Case& c) {
    const std::string ext = c.codec == "rawvideo" ? ".nut" : ".avi";
    return fixtures::makeVideo(
        {"panel-" + c.format + "-" + std::to_string(c.width) + "x" + std::to_string(c.height) + ext,
         c.width,
         c.height,
         3,
         "25",
         {"-c:v", c.codec, "-pix_fmt", c.format},
         ""});
}

class UprightPanel : public testing::TestWithParam<Case> {};

TEST_P(UprightPanel, AsFfmpegScalesTheDecodedPicture) {
    const Case& c = GetParam();
    const std::string path = videoOf(c);
    DisplaySurface panel(320, 240);
    VideoDevice device;
    device.setDisplay(&panel);
    device.open(path);
    DisplaySurface face(320, 240);
    face.paintFace();
    for (int32_t frame : {0, 2}) {
        ASSERT_EQ(device.seek(frame), 0);
        const std::string where = "frame " + std::to_string(frame);
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                if (x < c.x || x >= c.x + c.w || y < c.y || y >= c.y + c.h) {
                    ASSERT_EQ(panel.pixel(x, y), face.pixel(x, y))
                        << where << ": panel pixel " << x << "," << y << ", in the face";
                }
            }
        }
        const uint32_t* corner = panel.pixels() + std::size_t(c.y) * 320 + std::size_t(c.x);
        const std::vector<uint32_t> want = fixtures::scaledByFfmpeg(path, frame, c.w, c.h);
        if (c.exact) {
            for (int y = 0; y < c.h; ++y) {
                for (int x = 0; x < c.w; ++x) {
                    ASSERT_EQ(corner[std::size_t(y) * 320 + std::size_t(x)],
                              want[std::size_t(y) * std::size_t(c.w) + std::size_t(x)])
                        << where << ": pixel " << x << "," << y << " of the picture";
                }
            }
        }
        EXPECT_LT(fixtures::meanDifference(corner, 320, want, c.w, c.h), 1.5) << where;
        EXPECT_EQ(fixtures::identifyColumn(panel.pixels(), 320, 160, c.y, c.h), frame) << where;
    }
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (char ch : info.param.label) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, UprightPanel,
    testing::Values(
        Case{"yuv420p at the panel's size", "yuv420p", "ffv1", 320, 240, 0, 0, 320, 240, 1},
        Case{"yuv420p every second row", "yuv420p", "ffv1", 640, 480, 0, 0, 320, 240, 2},
        Case{"yuv420p every fourth row, bars above and below", "yuv420p", "ffv1", 1280, 720, 0, 30,
             320, 180, 4},
        Case{"yuv420p scaled up", "yuv420p", "ffv1", 160, 120, 0, 0, 320, 240, 1},
        Case{"yuv420p odd sizes, bars at the sides", "yuv420p", "ffv1", 333, 251, 1, 0, 318, 240,
             1},
        Case{"nv12 every second row", "nv12", "rawvideo", 640, 480, 0, 0, 320, 240, 2},
        Case{"yuyv422 every second row", "yuyv422", "rawvideo", 640, 480, 0, 0, 320, 240, 2},
        Case{"rgb24 copied at the panel's size", "rgb24", "rawvideo", 320, 240, 0, 0, 320, 240, 1,
             true},
        Case{"rgb24 every second row", "rgb24", "rawvideo", 640, 480, 0, 0, 320, 240, 2},
        Case{"pal8 every row", "pal8", "rawvideo", 640, 480, 0, 0, 320, 240, 1}),
    caseName);

}  // namespace
