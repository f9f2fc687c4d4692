// SPDX-License-Identifier: GPL-3.0-or-later
// lumirack-scan --line: a line or polyline through the full-size picture, sampled a
// pixel apart along its length, each sample blended from the four pixels around
// it, -w samples across it folded by --reduce. The strips are checked against
// samples worked out here from FFmpeg's own decode of the fixture; a line that lies
// on a column or a row against the plain slit there; the refusals before any step.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/line_samples.h"
#include "cli/scan_images.h"
#include "cli/scan_run.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

using scantest::bilinear;
using scantest::decodeFrames;
using scantest::expectRefusedBeforeAnyStep;
using scantest::Image;
using scantest::lossless;
using scantest::Outcome;
using scantest::Point;
using scantest::readBmp;
using scantest::readWithMagick;
using scantest::RefusalCase;
using scantest::samePixels;
using scantest::Sample;
using scantest::scan;
using scantest::walk;
using scantest::with;

constexpr int kW = 24, kH = 16, kFrames = 6;

// The strip of frame f: one value per sample, its `thick` taps across folded.
Image lineStrips(const std::vector<Image>& frames, const std::vector<Point>& points, int thick,
                 const std::string& how) {
    const std::vector<Sample> samples = walk(points);
    Image out{int(frames.size()), int(samples.size()), {}};
    out.pixels.assign(std::size_t(out.width) * out.height, 0);
    for (int i = 0; i < out.width; ++i) {
        for (int j = 0; j < out.height; ++j) {
            const Sample& s = samples[std::size_t(j)];
            uint32_t pixel = 0xFF000000u;
            for (int shift : {16, 8, 0}) {
                std::vector<uint32_t> v;
                for (int k = 0; k < thick; ++k) {
                    const double o = k - (thick - 1) / 2.0;
                    const Image& f = frames[std::size_t(i)];
                    v.push_back(bilinear(
                        f.width, f.height, s.at.x - o * s.direction.y, s.at.y + o * s.direction.x,
                        [&](int px, int py) { return (f.at(px, py) >> shift) & 0xFF; }));
                }
                uint32_t folded = 0;
                if (how == "max") {
                    folded = *std::max_element(v.begin(), v.end());
                } else if (how == "min") {
                    folded = *std::min_element(v.begin(), v.end());
                } else {
                    uint32_t sum = 0;
                    for (uint32_t x : v) {
                        sum += x;
                    }
                    folded = (sum + uint32_t(v.size()) / 2) / uint32_t(v.size());
                }
                pixel |= folded << shift;
            }
            out.pixels[std::size_t(j) * out.width + i] = pixel;
        }
    }
    return out;
}

std::vector<Point> pointsOf(const std::vector<int>& xy) {
    std::vector<Point> p;
    for (std::size_t i = 0; i + 1 < xy.size(); i += 2) {
        p.push_back({double(xy[i]), double(xy[i + 1])});
    }
    return p;
}

std::string listOf(const std::vector<int>& xy) {
    std::string text;
    for (int v : xy) {
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(v);
    }
    return text;
}

struct LineCase {
    const char* name;
    std::vector<int> points;
    int thickness;       // 0: -w not given
    const char* reduce;  // nullptr: not given (the mean)
    const char* extension;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanLine : public testing::TestWithParam<LineCase> {};

// Each strip is one column of the line's samples from FFmpeg's frame, in every
// format as ImageMagick reads it.
TEST_P(ScanLine, StripsAreTheLinesSamples) {
    const LineCase& c = GetParam();
    fixtures::TempFolder dir("line");
    const std::string video = lossless(kW, kH, kFrames);
    std::vector<std::string> options = {"--quiet", "--native", "--line", listOf(c.points)};
    if (c.thickness > 0) {
        options = with(options, {"-w", std::to_string(c.thickness)});
    }
    if (c.reduce) {
        options = with(options, {"--reduce", c.reduce});
    }
    const std::string out = dir.path(std::string("l") + c.extension);
    const Outcome r = scan(with(options, {video, out}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Image> frames = decodeFrames(video, kW, kH);
    ASSERT_EQ(int(frames.size()), kFrames);
    EXPECT_TRUE(samePixels(readWithMagick(out),
                           lineStrips(frames, pointsOf(c.points), std::max(c.thickness, 1),
                                      c.reduce ? c.reduce : "mean")));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ScanLine,
    testing::Values(LineCase{"Oblique", {2, 1, 21, 14}, 0, nullptr, ".bmp"},
                    LineCase{"WholeLengthsApart", {1, 2, 13, 11}, 0, nullptr, ".png"},
                    LineCase{"Backwards", {22, 15, 0, 3}, 1, nullptr, ".tif"},
                    LineCase{"Polyline", {0, 0, 23, 15, 5, 12, 5, 3}, 0, nullptr, ".bmp"},
                    LineCase{
                        "PolylineRepeatedPoint", {3, 3, 20, 3, 20, 3, 20, 14}, 0, nullptr, ".png"},
                    LineCase{"ThickByMean", {3, 2, 20, 13}, 5, nullptr, ".bmp"},
                    LineCase{"ThickByMax", {0, 15, 12, 0, 23, 9}, 4, "max", ".tif"},
                    LineCase{"ThickByMinOverTheEdge", {0, 0, 23, 0}, 3, "min", ".png"},
                    // Twice the picture's diagonal and one: the thickest line taken.
                    LineCase{"AsThickAsReachesThePicture", {2, 1, 21, 14}, 59, nullptr, ".bmp"}),
    [](const testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

// A line down a column is the plain slit of that column, byte for byte; one along a
// row is the row of --slit-y turned, time left to right.
TEST(ScanLineOnTheGrid, IsThePlainSlit) {
    fixtures::TempFolder dir("line-grid");
    const std::string video = lossless(kW, kH, kFrames);
    for (const char* extension : {".bmp", ".png", ".tif"}) {
        const std::string l = dir.path(std::string("l") + extension);
        const std::string s = dir.path(std::string("s") + extension);
        const Outcome a = scan({"--quiet", "--native", "--line", "7,0,7,15", video, l});
        ASSERT_EQ(a.status, 0) << a.err;
        const Outcome b = scan({"--quiet", "--native", "-w", "1", "--slit-x", "7", video, s});
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(fixtures::readFile(l), fixtures::readFile(s)) << extension;
    }
    const Outcome a = scan({"--quiet", "--native", "--line", "0,9,23,9", video, dir.path("h.bmp")});
    ASSERT_EQ(a.status, 0) << a.err;
    const Outcome b =
        scan({"--quiet", "--native", "-w", "1", "--slit-y", "9", video, dir.path("r.bmp")});
    ASSERT_EQ(b.status, 0) << b.err;
    const Image line = readBmp(dir.path("h.bmp"));
    const Image rows = readBmp(dir.path("r.bmp"));
    ASSERT_EQ(line.width, kFrames);
    ASSERT_EQ(line.height, kW);
    ASSERT_EQ(rows.width, kW);
    Image turned{rows.height, rows.width, {}};
    for (int y = 0; y < turned.height; ++y) {
        for (int x = 0; x < turned.width; ++x) {
            turned.pixels.push_back(rows.at(y, x));
        }
    }
    EXPECT_TRUE(samePixels(line, turned));
}

// On a picture of several squares, coded as 4:2:0 with its chroma shared by rows
// and columns, only the squares the line passes are converted: the samples are still
// those of the whole picture as FFmpeg decodes it, on the squares' edges too.
TEST(ScanLineAcrossSquares, SamplesAreTheWholePictures) {
    fixtures::TempFolder dir("line-squares");
    const int w = 200, h = 136;
    const std::string video = fixtures::makeVideo(
        {"line-yuv420p.mkv", w, h, 4, "25", {"-c:v", "ffv1", "-pix_fmt", "yuv420p"}, ""});
    const std::vector<int> points = {3, 2, 196, 130, 100, 5, 64, 64, 10, 127};
    for (const int thick : {1, 4}) {
        const Outcome r = scan({"--quiet", "--native", "--line", listOf(points), "-w",
                                std::to_string(thick), video, dir.path("l.png")});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<Image> frames = decodeFrames(video, w, h);
        ASSERT_EQ(frames.size(), 4u);
        EXPECT_TRUE(samePixels(readWithMagick(dir.path("l.png")),
                               lineStrips(frames, pointsOf(points), thick, "mean")))
            << thick << " thick";
    }
}

class ScanLineRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(ScanLineRefusals, BeforeAnyStep) {
    expectRefusedBeforeAnyStep(GetParam(), lossless(kW, kH, kFrames), "line-refused");
}

const char kOutside[] = "is outside the picture, whose pixels are (0, 0) to (23, 15).";

INSTANTIATE_TEST_SUITE_P(
    Refusals, ScanLineRefusals,
    testing::Values(
        RefusalCase{"PointRightOfThePicture",
                    {"--native", "--line", "0,0,24,3"},
                    1,
                    std::string("The line's point (24, 3) ") + kOutside},
        RefusalCase{"PointAboveThePicture",
                    {"--native", "--line", "5,5,10,10,3,-1"},
                    1,
                    std::string("The line's point (3, -1) ") + kOutside},
        RefusalCase{"NoLength",
                    {"--native", "--line", "4,4,4,4,4,4"},
                    1,
                    "The line from (4, 4) has no length"},
        RefusalCase{"NoThickness",
                    {"--native", "-w", "0", "--line", "0,0,5,5"},
                    1,
                    "A line is at least 1 sample thick, not 0."},
        RefusalCase{"ThickerThanThePictureReaches",
                    {"--native", "-w", "60", "--line", "0,0,5,5"},
                    1,
                    "A line through a picture of 24 x 16 is at most 59 samples thick, not 60: "
                    "farther out every sample lies beyond the picture."},
        RefusalCase{"NotANumber", {"--native", "--line", "0,0,five,5"}, 1, "five"},
        RefusalCase{"OnePoint",
                    {"--native", "--line", "3,4"},
                    2,
                    "option --line takes points X0,Y0,X1,Y1[,X2,Y2 ...], pairs of numbers"},
        RefusalCase{"OddCoordinates",
                    {"--native", "--line", "3,4,5,6,7"},
                    2,
                    "option --line takes points X0,Y0,X1,Y1[,X2,Y2 ...], pairs of numbers"},
        RefusalCase{"InThePanel",
                    {"--line", "0,0,5,5"},
                    2,
                    "--line needs --native: its points are pixels of the full-size picture"},
        RefusalCase{"WithASlit",
                    {"--native", "--slit-x", "3", "--line", "0,0,5,5"},
                    2,
                    "--line cannot be used with --slit-x: the line is the strip"},
        RefusalCase{"WithABarcode",
                    {"--native", "--barcode", "--line", "0,0,5,5"},
                    2,
                    "--line cannot be used with --barcode"}),
    [](const testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// Lines whose points or thickness are huge, or whose samples' places would take far
// more memory than there is: refused before a sample is placed, so in the memory of
// any run. The scanner runs as its own process under an address-space limit that a
// run tracing such a line would pass at once: it ends by its message, not an abort.
struct HostileLine {
    const char* name;
    std::vector<std::string> options;
    std::string message;
    bool wide;  // from a picture of kWide x kWide rather than the usual fixture's
};

void PrintTo(const HostileLine& c, std::ostream* os) {
    *os << c.name;
}

constexpr int kWide = 2000;

// A polyline of the most points taken, from corner to corner of the wide picture.
std::string cornerToCorner() {
    std::vector<int> xy;
    for (int i = 0; i < 1024; ++i) {
        xy.push_back(i % 2 == 0 ? 0 : kWide - 1);
        xy.push_back(i % 2 == 0 ? 0 : kWide - 1);
    }
    return listOf(xy);
}

const HostileLine kHostileLines[] = {
    {"HugeThickness",
     {"-w", "10000000", "--line", "0,0,23,15"},
     "A line through a picture of 24 x 16 is at most 59 samples thick, not 10000000",
     false},
    {"PointAtTheLargestNumber",
     {"--line", "2147483647,10,10,10"},
     "The line's point (2147483647, 10) " + std::string(kOutside),
     false},
    {"PointFarOutside",
     {"--line", "0,0,100000000,0"},
     "The line's point (100000000, 0) " + std::string(kOutside),
     false},
    {"ThickLongPolylineInAWidePicture",
     {"-w", "5659", "--line", cornerToCorner()},
     "lumirack-scan: Out of system resources: the line's 2892036 samples, 5659 across each, "
     "need 124863 MiB of memory for their places",
     true},
};

class ScanHostileLine : public testing::TestWithParam<HostileLine> {};

TEST_P(ScanHostileLine, IsRefusedBeforeASampleIsPlaced) {
    const HostileLine& c = GetParam();
    const std::string video = c.wide ? lossless(kWide, kWide, 1) : lossless(kW, kH, kFrames);
    fixtures::TempFolder dir("line-hostile");
    std::vector<std::string> argv{LUMIRACK_SCAN_BINARY, "--quiet", "--native"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(video);
    argv.push_back(dir.path("r.bmp"));
    fixtures::ChildSetup setup;
#ifndef LUMIRACK_SANITIZED
    // The sanitizers' shadow memory alone is larger than any such limit.
    setup.addressSpaceLimit = rlim_t(1) << 30;
#endif
    setup.noCoreDumps = true;
    fixtures::Child scanner(argv, setup);
    const std::optional<int> status = scanner.wait(std::chrono::seconds(60));
    ASSERT_TRUE(status) << "the run did not end";
    ASSERT_FALSE(WIFEXITED(*status) && WEXITSTATUS(*status) == 126) << "no limit could be set";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1)
        << fixtures::describe(status) << ", standard error:\n"
        << scanner.err();
    EXPECT_NE(scanner.err().find(c.message), std::string::npos) << scanner.err();
    EXPECT_TRUE(dir.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, ScanHostileLine, testing::ValuesIn(kHostileLines),
                         [](const testing::TestParamInfo<HostileLine>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
