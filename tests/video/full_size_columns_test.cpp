// SPDX-License-Identifier: GPL-3.0-or-later
// The columns of a picture at full size, converted on their own, are exactly those
// of the whole picture converted: for every kind of chroma subsampling, packed and
// planar, RGB, odd and even columns, the edges, and turned pictures. And the same
// for the panel: its columns drawn on their own are those of the whole panel drawn,
// the picture scaled up or down, fitted with bars on either side, or turned.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/rotated.h"
#include "video/display_surface.h"
#include "video/video_device.h"

using namespace lumirack;

namespace {

struct Source {
    std::string label;
    std::string path;
};

void PrintTo(const Source& s, std::ostream* os) {
    *os << s.label;
}

Source lossless(const std::string& format, const std::string& codec, int w, int h) {
    const std::string ext = codec == "rawvideo" ? ".nut" : ".avi";
    return {format + " " + std::to_string(w) + "x" + std::to_string(h),
            fixtures::makeVideo({"columns-" + format + "-" + std::to_string(w) + ext,
                                 w,
                                 h,
                                 4,
                                 "25",
                                 {"-c:v", codec, "-pix_fmt", format},
                                 ""})};
}

std::vector<Source> sources() {
    std::vector<Source> s = {
        lossless("yuv420p", "ffv1", 320, 240),     // 4:2:0
        lossless("yuv420p", "ffv1", 344, 200),     // rows of no whole number of blocks
        lossless("yuv422p", "ffv1", 330, 64),      // 4:2:2, a width of no whole block of 8
        lossless("yuv444p", "ffv1", 320, 64),      // 4:4:4
        lossless("yuv444p", "ffv1", 321, 64),      // an odd width
        lossless("yuv410p", "ffv1", 320, 64),      // chroma every fourth column
        lossless("bgr0", "ffv1", 320, 64),         // RGB
        lossless("gbrp", "ffv1", 320, 64),         // planar RGB
        lossless("yuyv422", "rawvideo", 320, 64),  // packed 4:2:2
        lossless("nv12", "rawvideo", 320, 64),     // interleaved chroma
        lossless("rgb24", "rawvideo", 318, 64),
        lossless("pal8", "rawvideo", 320, 64),  // a palette: never cut
    };
    for (int degrees : {90, 180, 270}) {
        s.push_back({"turned " + std::to_string(degrees), fixtures::rotatedMp4(degrees)});
    }
    return s;
}

class FullSizeColumns : public testing::TestWithParam<Source> {};

TEST_P(FullSizeColumns, SameAsTheWholePictureConverted) {
    VideoDevice device;
    device.open(GetParam().path);
    const int w = device.videoWidth();
    ASSERT_GT(w, 0);
    struct Cut {
        int first, count;
    };
    const std::vector<Cut> cuts = {
        {0, 1},   {1, 1},          {1, 10},         {2, 10},      {7, 3},      {16, 16},
        {17, 15}, {w / 2 - 5, 10}, {w / 2 - 4, 11}, {w - 10, 10}, {w - 3, 10}, {w - 1, 1},
        {-5, 10}, {-20, w + 40},   {w, 5},          {-10, 5},
    };
    for (int32_t frame : {1, 3, 2}) {
        ASSERT_EQ(device.seek(frame), 0);
        const VideoDevice::Picture whole = device.currentPicture();
        ASSERT_EQ(whole.width, w);
        ASSERT_EQ(whole.left, 0);
        for (const Cut& cut : cuts) {
            const VideoDevice::Picture part = device.currentColumns(cut.first, cut.count);
            const int from = std::max(cut.first, 0);
            const int to = std::min(cut.first + cut.count, w);
            const std::string where = "frame " + std::to_string(frame) + ", columns " +
                                      std::to_string(cut.first) + " + " + std::to_string(cut.count);
            if (from >= to) {
                EXPECT_EQ(part.pixels, nullptr) << where;
                continue;
            }
            ASSERT_NE(part.pixels, nullptr) << where;
            ASSERT_EQ(part.height, whole.height) << where;
            ASSERT_LE(part.left, from) << where;
            ASSERT_GE(part.left + part.width, to) << where;
            for (int y = 0; y < whole.height; ++y) {
                for (int x = from; x < to; ++x) {
                    ASSERT_EQ(part.pixels[std::size_t(y) * part.width + (x - part.left)],
                              whole.pixels[std::size_t(y) * whole.width + x])
                        << where << ": pixel " << x << "," << y;
                }
            }
        }
    }
}

std::string sourceName(const testing::TestParamInfo<Source>& info) {
    std::string name;
    for (char c : info.param.label) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Formats, FullSizeColumns, testing::ValuesIn(sources()), sourceName);

// The table above, and pictures the panel scales in every way: down by rows left out
// and by filtering, up, across only, with a sample aspect ratio, at odd sizes.
std::vector<Source> panelSources() {
    std::vector<Source> s = sources();
    s.push_back(lossless("yuv420p", "ffv1", 640, 480));    // every second row, half across
    s.push_back(lossless("yuv420p", "ffv1", 1280, 720));   // every fourth row, bars above and below
    s.push_back(lossless("yuv420p", "ffv1", 160, 120));    // scaled up
    s.push_back(lossless("yuv420p", "ffv1", 333, 251));    // odd sizes, bars at the sides
    s.push_back(lossless("rgb24", "rawvideo", 200, 240));  // rows as they are, bars at the sides
    s.push_back(
        {"sample aspect 16 to 15", fixtures::makeVideo({"columns-dv.avi",
                                                        720,
                                                        576,
                                                        4,
                                                        "25",
                                                        {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"},
                                                        ""})});
    return s;
}

class PanelColumns : public testing::TestWithParam<Source> {};

TEST_P(PanelColumns, SameAsTheWholePanelDrawn) {
    DisplaySurface whole(320, 240);
    VideoDevice all;
    all.setDisplay(&whole);
    all.open(GetParam().path);
    struct Cut {
        int first, count;
    };
    // The strip at the centre, the panel's edges and bevel, the bars' edges, past the
    // panel, and nothing.
    const std::vector<Cut> cuts = {{155, 10}, {0, 1},    {0, 25},  {1, 3},   {40, 7},
                                   {91, 4},   {300, 20}, {319, 1}, {-5, 12}, {-20, 400},
                                   {310, 30}, {160, 0},  {400, 5}};
    constexpr uint32_t kUntouched = 0x12345678u;
    for (const Cut& cut : cuts) {
        DisplaySurface part(320, 240);
        VideoDevice some;
        some.setDisplay(&part);
        some.open(GetParam().path);
        std::fill(part.pixels(), part.pixels() + 320 * 240, kUntouched);
        some.drawOnlyColumns(cut.first, cut.count);
        some.redraw();
        const int from = std::clamp(cut.first, 0, 320);
        const int to = std::clamp(cut.first + cut.count, from, 320);
        // Stepping draws the picture only; the first move there draws the face too.
        for (int32_t frame : {0, 1, 3, 2}) {
            ASSERT_EQ(all.seek(frame), 0);
            ASSERT_EQ(some.seek(frame), 0);
            const std::string where = "frame " + std::to_string(frame) + ", columns " +
                                      std::to_string(cut.first) + " + " + std::to_string(cut.count);
            for (int y = 0; y < 240; ++y) {
                for (int x = 0; x < 320; ++x) {
                    const uint32_t want = x >= from && x < to ? whole.pixel(x, y) : kUntouched;
                    ASSERT_EQ(part.pixel(x, y), want) << where << ": pixel " << x << "," << y;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PanelColumns, testing::ValuesIn(panelSources()), sourceName);

}  // namespace
