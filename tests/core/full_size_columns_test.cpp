// SPDX-License-Identifier: GPL-3.0-or-later
// The columns of a picture at full size, converted on their own, are exactly those
// of the whole picture converted: for every kind of chroma subsampling, packed and
// planar, RGB, odd and even columns, the edges, and turned pictures.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/rotated.h"
#include "video/video_device.h"

using namespace lumirack;

namespace {

// One test parameter: the label names the instance and is printed on failure, the path is the
// video to open.
struct Source {
    std::string label;
    std::string path;
};

// Lets gtest print a Source as its label rather than as raw bytes.
void PrintTo(const Source& s, std::ostream* os) {
    *os << s.label;
}

// Makes a 4-frame, 25 fps video in the given pixel format; rawvideo goes into a .nut file, any
// other codec into .avi. The file name carries format and width but not height, so two sources of
// one format need different widths, as yuv420p at 320 and 344 have.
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
    // Turned videos cover pictures whose upright width differs from the coded one.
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
    // Cuts inside, across either edge and wholly outside. With w = 320, {-5, 10} asks for columns
    // 0..4, {-20, 360} for the whole picture, and {320, 5} and {-10, 5} for none at all.
    const std::vector<Cut> cuts = {
        {0, 1},   {1, 1},          {1, 10},         {2, 10},      {7, 3},      {16, 16},
        {17, 15}, {w / 2 - 5, 10}, {w / 2 - 4, 11}, {w - 10, 10}, {w - 3, 10}, {w - 1, 1},
        {-5, 10}, {-20, w + 40},   {w, 5},          {-10, 5},
    };
    // Frame 2 comes after 3, so one seek goes backwards.
    for (int32_t frame : {1, 3, 2}) {
        ASSERT_EQ(device.seek(frame), 0);
        const VideoDevice::Picture whole = device.currentPicture();
        ASSERT_EQ(whole.width, w);
        ASSERT_EQ(whole.left, 0);
        for (const Cut& cut : cuts) {
            const VideoDevice::Picture part = device.currentColumns(cut.first, cut.count);
            // The asked-for columns clipped to the picture, as the half-open range from..to.
            const int from = std::max(cut.first, 0);
            const int to = std::min(cut.first + cut.count, w);
            const std::string where = "frame " + std::to_string(frame) + ", columns " +
                                      std::to_string(cut.first) + " + " + std::to_string(cut.count);
            // No column of the picture is asked for: no pixels are expected.
            if (from >= to) {
                EXPECT_EQ(part.pixels, nullptr) << where;
                continue;
            }
            ASSERT_NE(part.pixels, nullptr) << where;
            ASSERT_EQ(part.height, whole.height) << where;
            // The part may be wider than asked, but must start at or before from and end at or
            // after to.
            ASSERT_LE(part.left, from) << where;
            ASSERT_GE(part.left + part.width, to) << where;
            for (int y = 0; y < whole.height; ++y) {
                for (int x = from; x < to; ++x) {
                    // Rows of the part lie part.width pixels apart and its column 0 is picture
                    // column part.left, so x is shifted by part.left.
                    ASSERT_EQ(part.pixels[std::size_t(y) * part.width + (x - part.left)],
                              whole.pixels[std::size_t(y) * whole.width + x])
                        << where << ": pixel " << x << "," << y;
                }
            }
        }
    }
}

// Test names may hold only letters, digits and underscores, so every other character of the label
// becomes '_': "turned 90" gives "turned_90".
INSTANTIATE_TEST_SUITE_P(Formats, FullSizeColumns, testing::ValuesIn(sources()),
                         [](const testing::TestParamInfo<Source>& info) {
                             std::string name;
                             for (char c : info.param.label) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

}  // namespace
