// SPDX-License-Identifier: GPL-3.0-or-later
// Videos whose display matrix turns them: shown upright in the panel and in the
// picture at full size, as FFmpeg's own command-line tool shows them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "scan/scan_tool.h"
#include "support/damage.h"
#include "support/fixtures.h"
#include "support/rotated.h"
#include "support/temp_folder.h"
#include "video/display_surface.h"
#include "video/video_device.h"

using namespace lumirack;

namespace {

// Frame k of a video as FFmpeg's command-line tool shows it (turned upright).
std::vector<uint32_t> reference(const std::string& path, int k, int w, int h) {
    const fixtures::TempFolder dir("upright");
    const std::string out = dir.path("upright.bgra");
    const std::string cmd = "ffmpeg -nostdin -v error -y -i " + fixtures::quote(path) +
                            " -vf 'select=eq(n\\," + std::to_string(k) +
                            ")' -frames:v 1 -f rawvideo -pix_fmt bgra " + fixtures::quote(out);
    EXPECT_EQ(fixtures::run(cmd), 0) << cmd;
    const std::string bytes = fixtures::readFile(out);
    std::vector<uint32_t> pixels(std::size_t(w) * h);
    EXPECT_EQ(bytes.size(), pixels.size() * 4);
    std::memcpy(pixels.data(), bytes.data(), std::min(bytes.size(), pixels.size() * 4));
    return pixels;
}

double meanDifference(const uint32_t* a, const std::vector<uint32_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            sum += std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF));
        }
    }
    return sum / (3.0 * double(b.size()));
}

class Rotation : public testing::TestWithParam<int> {};

TEST_P(Rotation, ShownUpright) {
    const int degrees = GetParam();
    const std::string path = fixtures::rotatedMp4(degrees);
    const bool sideways = degrees % 180 != 0;
    DisplaySurface panel(320, 240);
    VideoDevice device;
    device.setDisplay(&panel);
    device.open(path);
    const int w = sideways ? 240 : 320;
    const int h = sideways ? 320 : 240;
    EXPECT_EQ(device.videoWidth(), w);
    EXPECT_EQ(device.videoHeight(), h);
    // Fitted into the panel with its upright shape.
    const int fitW = sideways ? 180 : 320;
    const int fitX = (320 - fitW) / 2;
    for (int k : {0, 7}) {
        SCOPED_TRACE("frame " + std::to_string(k));
        ASSERT_EQ(device.seek(k), kDeviceOk);
        EXPECT_EQ(fixtures::identifyTurned(panel.pixels(), 320, fitX, 0, fitW, 240, degrees), k);
        if (sideways) {
            EXPECT_EQ(panel.pixel(fitX / 2, 120), panel.colours().face);
        }
        const VideoDevice::Picture picture = device.currentPicture();
        ASSERT_EQ(picture.width, w);
        ASSERT_EQ(picture.height, h);
        // Valid until the next move, however often the panel is drawn meanwhile.
        device.redraw();
        EXPECT_EQ(fixtures::identifyTurned(picture.pixels, w, 0, 0, w, h, degrees), k);
        EXPECT_LT(meanDifference(picture.pixels, reference(path, k, w, h)), 8.0);
    }
}

// lumirack-scan --native takes its strips from the upright picture: as tall as it.
TEST_P(Rotation, NativeStripsAreAsTallAsTheUprightPicture) {
    const int degrees = GetParam();
    const fixtures::TempFolder dir("turned");
    const std::string out = dir.path("turned.bmp");
    std::ostringstream log;
    ASSERT_EQ(lumirack::scan::run({"--native", "--width", "2", fixtures::rotatedMp4(degrees), out},
                                  log, log, false),
              0)
        << log.str();
    const std::string b = fixtures::readFile(out);
    ASSERT_GE(b.size(), 54u);
    const auto int32At = [&](std::size_t at) {
        return int32_t(uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
                       uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24);
    };
    EXPECT_EQ(int32At(18), 2 * 10);  // a strip per frame
    EXPECT_EQ(std::abs(int32At(22)), degrees % 180 ? 320 : 240);
}

INSTANTIATE_TEST_SUITE_P(Turns, Rotation, testing::Values(0, 90, 180, 270),
                         [](const auto& info) { return "by" + std::to_string(info.param); });

}  // namespace
