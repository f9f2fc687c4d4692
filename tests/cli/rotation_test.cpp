// SPDX-License-Identifier: GPL-3.0-or-later
// Videos whose display matrix turns them: shown upright in the panel and in the
// picture at full size, as FFmpeg's own command-line tool shows them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/scan_tool.h"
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

// A 640 x 360 H.264 picture of four quarters, blue and yellow crosswise, coded
// without loss: every strip around the centre column crosses a colour edge, along
// it when the picture stands as stored and across it when turned sideways.
std::string quarters(int degrees) {
    const std::string base = fixtures::makeVideo(
        {"quarters.mp4",
         640,
         360,
         4,
         "25",
         {"-c:v", "libx264", "-preset", "veryfast", "-qp", "0", "-pix_fmt", "yuv420p"},
         "drawbox=x=0:y=0:w=320:h=180:color=0x3030C0:t=fill,"
         "drawbox=x=320:y=0:w=320:h=180:color=0xC0C030:t=fill,"
         "drawbox=x=0:y=180:w=320:h=180:color=0xC0C030:t=fill,"
         "drawbox=x=320:y=180:w=320:h=180:color=0x3030C0:t=fill"});
    return degrees == 0 ? base : fixtures::turnedMp4(base, degrees);
}

// The place of the upright picture in the panel, as the window fits it.
struct Place {
    int x, y, w, h;
};
Place placeOf(int degrees) {
    return degrees % 180 ? Place{92, 0, 135, 240} : Place{0, 30, 320, 180};
}

// FFmpeg's own upright picture of the first frame, converted at its own size, then
// scaled into that place by FFmpeg's filter of the panel's kind (a triangle as wide
// as the scale) on every colour channel alike.
std::vector<uint32_t> uprightInPlace(const std::string& path, const Place& p) {
    const std::string out = fixtures::tempPath("upright-scaled.bgra");
    const std::string cmd = "ffmpeg -nostdin -v error -y -i " + fixtures::quote(path) +
                            " -vf scale=flags=neighbor,format=bgra,scale=" + std::to_string(p.w) +
                            ":" + std::to_string(p.h) +
                            ":flags=bilinear+full_chroma_int+full_chroma_inp+accurate_rnd "
                            "-frames:v 1 -f rawvideo -pix_fmt bgra " +
                            fixtures::quote(out);
    EXPECT_EQ(fixtures::run(cmd), 0) << cmd;
    const std::string bytes = fixtures::readFile(out);
    std::remove(out.c_str());
    std::vector<uint32_t> pixels(std::size_t(p.w) * p.h);
    EXPECT_EQ(bytes.size(), pixels.size() * 4);
    std::memcpy(pixels.data(), bytes.data(), std::min(bytes.size(), pixels.size() * 4));
    return pixels;
}

// The mean difference per colour channel between the centre strip's columns 155 ..
// 164 of a panel-sized image and FFmpeg's picture in its place, rows 0 .. rows - 1,
// column by column.
std::vector<double> stripDifference(const uint32_t* image, int stride, int rows, const Place& p,
                                    const std::vector<uint32_t>& upright) {
    std::vector<double> mean;
    for (int x = 155; x < 165; ++x) {
        double sum = 0;
        int n = 0;
        for (int y = std::max(p.y, 0); y < std::min(p.y + p.h, rows); ++y) {
            const uint32_t a = image[std::size_t(y) * stride + x];
            const uint32_t b = upright[std::size_t(y - p.y) * p.w + (x - p.x)];
            for (int shift : {0, 8, 16}) {
                sum += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
            }
            n += 3;
        }
        mean.push_back(sum / n);
    }
    return mean;
}

// Where a colour edge meets the strip, the panel of a turned picture shows the
// colours FFmpeg's upright picture shows there: the turn comes before the scaling,
// chroma and all. (An upright picture is scaled by swscale straight from its planes,
// as the panel's scaling tests check.)
class TurnedPicture : public testing::TestWithParam<int> {};

TEST_P(TurnedPicture, PanelIsTheUprightPictureScaledAtColourEdges) {
    const int degrees = GetParam();
    const std::string path = quarters(degrees);
    const Place place = placeOf(degrees);
    DisplaySurface panel(320, 240);
    VideoDevice device;
    device.setDisplay(&panel);
    device.open(path);
    const std::vector<double> mean =
        stripDifference(panel.pixels(), 320, 240, place, uprightInPlace(path, place));
    for (std::size_t i = 0; i < mean.size(); ++i) {
        EXPECT_LT(mean[i], 1.5) << "panel column " << 155 + i;
    }
}

// And so in the strips lumirack-scan takes from the panel.
TEST_P(TurnedPicture, ScannerStripsAreTheUprightPictureScaledAtColourEdges) {
    const int degrees = GetParam();
    const std::string path = quarters(degrees);
    const Place place = placeOf(degrees);
    const std::string out = fixtures::tempPath("quarters.bmp");
    std::ostringstream log;
    ASSERT_EQ(lumirack::scan::run({"--width", "10", path, out}, log, log, false), 0) << log.str();
    const std::string b = fixtures::readFile(out);
    std::remove(out.c_str());
    // A 32-bit BMP of 4 strips of 10 columns, 237 rows, bottom row first; the first
    // strip is the second frame, which is the first one's picture.
    constexpr int kWidth = 40, kRows = 237;
    ASSERT_EQ(b.size(), 54u + kWidth * kRows * 4);
    std::vector<uint32_t> strip(std::size_t(320) * kRows);
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < 10; ++x) {
            std::memcpy(&strip[std::size_t(y) * 320 + 155 + x],
                        b.data() + 54 + (std::size_t(kRows - 1 - y) * kWidth + x) * 4, 4);
        }
    }
    const std::vector<double> mean =
        stripDifference(strip.data(), 320, kRows, place, uprightInPlace(path, place));
    for (std::size_t i = 0; i < mean.size(); ++i) {
        EXPECT_LT(mean[i], 1.5) << "strip column " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Turns, Rotation, testing::Values(0, 90, 180, 270),
                         [](const auto& info) { return "by" + std::to_string(info.param); });
INSTANTIATE_TEST_SUITE_P(Turns, TurnedPicture, testing::Values(90, 180, 270),
                         [](const auto& info) { return "by" + std::to_string(info.param); });

}  // namespace
