// SPDX-License-Identifier: GPL-3.0-or-later
// An upright picture reaches the panel exactly as swscale's fast bilinear filter
// scales it from the decoded planes, every so many rows left out where the panel
// has far fewer (and a picture of 24-bit RGB at the panel's size copied, which is
// the same): down, up, with bars, packed, planar, RGB and with a palette. Nothing
// of the picture spills into the face around it.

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

TEST_P(UprightPanel, AsSwscaleScalesTheDecodedPicture) {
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
        const std::vector<uint32_t> want = fixtures::fastBilinear(path, frame, c.w, c.h, c.skip);
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                ASSERT_EQ(panel.pixel(x, y),
                          inside ? want[std::size_t(y - c.y) * c.w + (x - c.x)] : face.pixel(x, y))
                    << "frame " << frame << ": panel pixel " << x << "," << y
                    << (inside ? ", in the picture" : ", in the face");
            }
        }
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
        Case{"rgb24 copied at the panel's size", "rgb24", "rawvideo", 320, 240, 0, 0, 320, 240, 1},
        Case{"rgb24 every second row", "rgb24", "rawvideo", 640, 480, 0, 0, 320, 240, 2},
        Case{"pal8 every row", "pal8", "rawvideo", 640, 480, 0, 0, 320, 240, 1}),
    caseName);

}  // namespace
