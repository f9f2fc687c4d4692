// SPDX-License-Identifier: GPL-3.0-or-later
// Colours as the file says: a picture is converted by the colour matrix its stream
// is tagged with (BT.601 and its kin, BT.709, BT.2020, SMPTE 240M, FCC) and by its
// range (limited or full, the JPEG pixel formats full), an untagged one as FFmpeg's
// own conversion takes it, and RGB, paletted and grey pictures as before. Held
// against FFmpeg's conversion of the same file: the scanner's strips at full size
// exactly, the panel (the window's and the scanner's strips of it) as its scaling
// allows, upright and turned. And chroma of every fourth column and row (4:1:0) is
// cut in strips where it lies, a second into the video as on its first picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/scan_run.h"
#include "support/colour_reference.h"
#include "support/fixtures.h"
#include "support/rotated.h"
#include "support/swscaled.h"
#include "support/temp_folder.h"
#include "video/display_surface.h"
#include "video/video_device.h"

using namespace lumirack;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 3;
constexpr int kStrip = 10;

// Saturated colours in quarters, meeting in the middle column and the middle row,
// where the strips are taken, upright or turned: blue and yellow above, red and
// green below. The colour matrix weighs such colours most, and their edges show
// where chroma lies.
constexpr const char* kColours =
    "drawbox=x=0:y=0:w=iw/2:h=ih/2:color=0x2828D0:t=fill,"
    "drawbox=x=iw/2:y=0:w=iw/2:h=ih/2:color=0xD0D028:t=fill,"
    "drawbox=x=0:y=ih/2:w=iw/2:h=ih/2:color=0xD02828:t=fill,"
    "drawbox=x=iw/2:y=ih/2:w=iw/2:h=ih/2:color=0x28D028:t=fill";

struct Tagged {
    std::string label;
    std::string file;  // its extension picks the container
    std::vector<std::string> args;
};

void PrintTo(const Tagged& c, std::ostream* os) {
    *os << c.label;
}

std::string videoOf(const Tagged& c) {
    return fixtures::makeVideo(
        {"colour-" + c.file, kWidth, kHeight, kFrames, "25", c.args, kColours});
}

std::vector<std::string> ffv1(const std::string& format, const std::string& matrix,
                              const std::string& range) {
    std::vector<std::string> a = {"-c:v", "ffv1", "-pix_fmt", format};
    if (!matrix.empty()) {
        a.insert(a.end(), {"-colorspace", matrix});
    }
    if (!range.empty()) {
        a.insert(a.end(), {"-color_range", range});
    }
    return a;
}

std::vector<std::string> x264(const std::string& format, const std::string& matrix) {
    return {"-c:v", "libx264",  "-preset", "veryfast",    "-qp",
            "0",    "-pix_fmt", format,    "-colorspace", matrix};
}

// Matroska keeps the matrix and the range for any codec; AVI keeps neither.
const std::vector<Tagged>& tagged() {
    static const std::vector<Tagged> cases = {
        {"untagged 4:2:0", "untagged-420.avi", ffv1("yuv420p", "", "")},
        {"BT.709", "bt709.mkv", ffv1("yuv420p", "bt709", "tv")},
        {"SMPTE 170M", "smpte170m.mkv", ffv1("yuv420p", "smpte170m", "tv")},
        {"BT.470BG", "bt470bg.mkv", ffv1("yuv420p", "bt470bg", "tv")},
        {"BT.2020 ncl", "bt2020nc.mkv", ffv1("yuv420p", "bt2020nc", "tv")},
        {"BT.2020 cl", "bt2020c.mkv", ffv1("yuv420p", "bt2020c", "tv")},
        {"SMPTE 240M", "smpte240m.mkv", ffv1("yuv420p", "smpte240m", "tv")},
        {"FCC", "fcc.mkv", ffv1("yuv420p", "fcc", "tv")},
        {"full range, no matrix", "full-420.mkv", ffv1("yuv420p", "", "pc")},
        {"BT.709 full range", "bt709-full.mkv", ffv1("yuv420p", "bt709", "pc")},
        {"BT.709 4:2:2", "bt709-422.mkv", ffv1("yuv422p", "bt709", "tv")},
        {"BT.2020 ncl 4:4:4 full range", "bt2020-444-full.mkv", ffv1("yuv444p", "bt2020nc", "pc")},
        {"BT.709 4:1:0", "bt709-410.mkv", ffv1("yuv410p", "bt709", "tv")},
        {"BT.709 nv12",
         "bt709-nv12.mkv",
         {"-c:v", "rawvideo", "-pix_fmt", "nv12", "-colorspace", "bt709"}},
        {"H.264 BT.709", "h264-bt709.mp4", x264("yuv420p", "bt709")},
        {"H.264 BT.709 yuvj420p", "h264-bt709-j.mp4", x264("yuvj420p", "bt709")},
        {"JPEG yuvj420p", "mjpeg-j.avi", {"-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p"}},
        // Not YUV: as they were.
        {"RGB", "bgr0.avi", ffv1("bgr0", "", "")},
        {"planar RGB tagged BT.709", "gbrp-bt709.mkv", ffv1("gbrp", "bt709", "")},
        {"paletted", "pal8.nut", {"-c:v", "rawvideo", "-pix_fmt", "pal8"}},
        {"grey", "gray.avi", ffv1("gray", "", "")},
        {"grey tagged limited range", "gray-tv.mkv", ffv1("gray", "", "tv")},
    };
    return cases;
}

std::string caseName(const testing::TestParamInfo<Tagged>& info) {
    std::string name;
    for (char ch : info.param.label) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
}

// The strips lumirack-scan takes of frames 0 .. frames - 1, kStrip columns each,
// read back by FFmpeg: from the picture at its own size from column `slit` on
// (`native`), or from the panel's centre.
fixtures::Image scanned(const std::string& path, bool native, int slit, int frames, int from = 0) {
    const fixtures::TempFolder dir("colour-scan");
    std::vector<std::string> args = {"--quiet",
                                     "--width",
                                     std::to_string(kStrip),
                                     "--from",
                                     std::to_string(from),
                                     "--to",
                                     std::to_string(from + frames - 1)};
    if (native) {
        args.insert(args.end(), {"--native", "--slit-x", std::to_string(slit)});
    }
    args.insert(args.end(), {path, dir.path("strips.bmp")});
    const scantest::Outcome r = scantest::scan(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return fixtures::imageByFfmpeg(dir.path("strips.bmp"));
}

// Records a case's figures beside its verdict.
void record(const std::string& what, const fixtures::Difference& d) {
    std::ostringstream s;
    s << "max " << d.max << " mean " << d.mean;
    testing::Test::RecordProperty(what, s.str());
}

class ColourTags : public testing::TestWithParam<Tagged> {};

// lumirack-scan --native: each strip is FFmpeg's conversion of its frame, exactly.
TEST_P(ColourTags, NativeStripsAreFfmpegsConversion) {
    const std::string path = videoOf(GetParam());
    const std::vector<fixtures::Image> want = fixtures::picturesByFfmpeg(path, kWidth, kHeight);
    ASSERT_EQ(int(want.size()), kFrames);
    const int slit = kWidth / 2 - kStrip / 2;
    const fixtures::Image strips = scanned(path, true, slit, kFrames);
    ASSERT_EQ(strips.width, kFrames * kStrip);
    ASSERT_EQ(strips.height, kHeight);
    fixtures::Difference worst;
    for (int k = 0; k < kFrames; ++k) {
        const fixtures::Difference d =
            fixtures::difference(strips, k * kStrip, 0, kStrip, kHeight, want[k], slit, 0);
        EXPECT_EQ(d.max, 0) << "frame " << k << ": mean difference " << d.mean;
        worst.max = std::max(worst.max, d.max);
        worst.mean = std::max(worst.mean, d.mean);
    }
    record("native", worst);
}

// The window's panel: the picture scaled into it as FFmpeg scales its own
// conversion, and the picture at full size exactly FFmpeg's.
TEST_P(ColourTags, PanelAndFullSizePictureAreFfmpegsConversion) {
    const std::string path = videoOf(GetParam());
    const std::vector<fixtures::Image> full = fixtures::picturesByFfmpeg(path, kWidth, kHeight);
    ASSERT_EQ(int(full.size()), kFrames);
    DisplaySurface panel(320, 240);
    VideoDevice device;
    device.setDisplay(&panel);
    device.open(path);
    for (int32_t frame : {0, 2}) {
        ASSERT_EQ(device.seek(frame), 0);
        const std::string where = "frame " + std::to_string(frame);
        const std::vector<uint32_t> want = fixtures::scaledByFfmpeg(path, frame, 320, 240);
        const double mean = fixtures::meanDifference(panel.pixels(), 320, want, 320, 240);
        EXPECT_LT(mean, 1.5) << where << ": the panel";
        testing::Test::RecordProperty("panel " + where, std::to_string(mean));
        const VideoDevice::Picture picture = device.currentPicture();
        ASSERT_EQ(picture.width, kWidth);
        ASSERT_EQ(picture.height, kHeight);
        const fixtures::Image got{
            kWidth, kHeight,
            std::vector<uint32_t>(picture.pixels, picture.pixels + kWidth * kHeight)};
        const fixtures::Difference d =
            fixtures::difference(got, 0, 0, kWidth, kHeight, full[std::size_t(frame)], 0, 0);
        EXPECT_EQ(d.max, 0) << where << ": the full-size picture, mean difference " << d.mean;
        record("full size " + where, d);
    }
}

// lumirack-scan from the panel: its strips are the panel's centre columns.
TEST_P(ColourTags, PanelStripsAreFfmpegsScaledConversion) {
    const std::string path = videoOf(GetParam());
    const fixtures::Image strips = scanned(path, false, 0, kFrames);
    ASSERT_EQ(strips.width, kFrames * kStrip);
    for (int k = 0; k < kFrames; ++k) {
        const fixtures::Image want{320, 240, fixtures::scaledByFfmpeg(path, k, 320, 240)};
        const fixtures::Difference d =
            fixtures::difference(strips, k * kStrip, 0, kStrip, strips.height, want, 155, 0);
        EXPECT_LT(d.mean, 1.5) << "frame " << k << ": max difference " << d.max;
        record("panel strip " + std::to_string(k), d);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ColourTags, testing::ValuesIn(tagged()), caseName);

// An H.264 picture tagged BT.709 as phones record it, turned upright by the track
// header: the upright picture at full size and the panel's strips of it.
class TurnedColourTags : public testing::Test {
protected:
    std::string path_ = fixtures::turnedMp4(
        fixtures::makeVideo({"colour-turned-bt709.mp4", kWidth, kHeight, kFrames, "25",
                             x264("yuv420p", "bt709"), kColours}),
        90);
};

TEST_F(TurnedColourTags, NativeStripsAreFfmpegsUprightConversion) {
    // Upright, the picture is kHeight wide and kWidth tall.
    const std::vector<fixtures::Image> want = fixtures::picturesByFfmpeg(path_, kHeight, kWidth);
    ASSERT_EQ(int(want.size()), kFrames);
    const int slit = kHeight / 2 - kStrip / 2;
    const fixtures::Image strips = scanned(path_, true, slit, kFrames);
    ASSERT_EQ(strips.height, kWidth);
    for (int k = 0; k < kFrames; ++k) {
        const fixtures::Difference d =
            fixtures::difference(strips, k * kStrip, 0, kStrip, kWidth, want[k], slit, 0);
        EXPECT_EQ(d.max, 0) << "frame " << k << ": mean difference " << d.mean;
        record("native " + std::to_string(k), d);
    }
}

TEST_F(TurnedColourTags, PanelStripsAreFfmpegsScaledUprightConversion) {
    // The upright picture fills the panel's height: 180 x 240 from column 70 on.
    const fixtures::Image strips = scanned(path_, false, 0, kFrames);
    ASSERT_EQ(strips.width, kFrames * kStrip);
    for (int k = 0; k < kFrames; ++k) {
        const fixtures::Image want{180, 240, fixtures::scaledByFfmpeg(path_, k, 180, 240)};
        const fixtures::Difference d =
            fixtures::difference(strips, k * kStrip, 0, kStrip, strips.height, want, 155 - 70, 0);
        EXPECT_LT(d.mean, 1.5) << "frame " << k << ": max difference " << d.max;
        record("panel strip " + std::to_string(k), d);
    }
}

// Chroma of every fourth column and row, in pictures whose length across the strips
// is no multiple of four, so that their last chroma sample stands for fewer pixels;
// narrow stripes of colour along the strips, so that a strip showing the chroma of
// the sample beside its own shows it plainly. Strips all across the upright picture,
// of frames a second in (the 25th on), upright and turned (where the strips are cut
// from the stored picture's rows).
struct Sparse {
    std::string label;
    std::string file;
    std::vector<std::string> args;
    int width, height;  // as stored
    int turn = 0;       // 0, or a quarter turn clockwise (90)
};

void PrintTo(const Sparse& c, std::ostream* os) {
    *os << c.label;
}

class SparseChroma : public testing::TestWithParam<Sparse> {};

TEST_P(SparseChroma, StripsASecondInAreFfmpegsConversion) {
    const Sparse& c = GetParam();
    constexpr int kLong = 30;  // 1.2 s at 25 frames a second
    constexpr int kFrom = 25;
    const bool sideways = c.turn % 180 != 0;
    const std::string stripes = sideways ? "drawgrid=w=iw:h=6:t=3:color=0x2040F0,"
                                           "drawbox=x=iw/2:y=0:w=iw/4:h=ih:color=0xF0C020:t=fill"
                                         : "drawgrid=w=6:h=ih:t=3:color=0x2040F0,"
                                           "drawbox=x=0:y=ih/2:w=iw:h=ih/4:color=0xF0C020:t=fill";
    const std::string stored = fixtures::makeVideo(
        {"colour-sparse-" + c.file, c.width, c.height, kLong, "25", c.args, stripes});
    const std::string path = c.turn ? fixtures::turnedMp4(stored, c.turn) : stored;
    const int w = sideways ? c.height : c.width;
    const int h = sideways ? c.width : c.height;
    // The stored picture converted, then turned: the program's order. (FFmpeg's own
    // program turns the planes first, which for 4:1:0 takes chroma from other places
    // than a conversion of the picture as stored.)
    const std::vector<fixtures::Image> want =
        c.turn ? fixtures::picturesByFfmpeg(stored, w, h, "transpose=clock")
               : fixtures::picturesByFfmpeg(path, w, h);
    ASSERT_EQ(int(want.size()), kLong);
    fixtures::Difference worst;
    for (int slit = 0; slit + kStrip <= w; slit += 13) {
        const fixtures::Image strips = scanned(path, true, slit, kLong - kFrom, kFrom);
        ASSERT_EQ(strips.width, (kLong - kFrom) * kStrip);
        ASSERT_EQ(strips.height, h);
        for (int k = 0; k < kLong - kFrom; ++k) {
            const fixtures::Difference d = fixtures::difference(
                strips, k * kStrip, 0, kStrip, h, want[std::size_t(kFrom + k)], slit, 0);
            EXPECT_EQ(d.max, 0) << "frame " << kFrom + k << ", columns from " << slit
                                << ": mean difference " << d.mean;
            worst.max = std::max(worst.max, d.max);
            worst.mean = std::max(worst.mean, d.mean);
        }
    }
    record("native", worst);
}

std::string sparseName(const testing::TestParamInfo<Sparse>& info) {
    std::string name;
    for (char ch : info.param.label) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, SparseChroma,
    testing::Values(
        Sparse{"lossless 4:1:0 162x120",
               "ffv1-162.avi",
               {"-c:v", "ffv1", "-pix_fmt", "yuv410p"},
               162,
               120},
        // Coded as vector quantisation with pictures predicted from the last, as the
        // codecs of its time that keep 4:1:0 are.
        Sparse{"SVQ1 4:1:0 170x120", "svq1-170.avi", {"-c:v", "svq1", "-g", "12"}, 170, 120},
        Sparse{"SVQ1 4:1:0 170x122 turned",
               "svq1-170x122.mov",
               {"-c:v", "svq1", "-g", "12"},
               170,
               122,
               90},
        Sparse{"lossless 4:1:0 160x120",
               "ffv1-160.avi",
               {"-c:v", "ffv1", "-pix_fmt", "yuv410p"},
               160,
               120}),
    sparseName);

}  // namespace
