// SPDX-License-Identifier: GPL-3.0-or-later
// lumirack-scan's folded strips: --reduce folds each strip's w columns (rows) into
// one, channel by channel, by mean, maximum or minimum, and --barcode folds each
// picture's whole width by its mean. At full size the folds are checked against
// FFmpeg's own decode of the fixture, folded here; in the panel, whose scaling is
// ours, against the scanner's unfolded image of the same run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/scan_images.h"
#include "cli/scan_run.h"
#include "support/bmp_fields.h"
#include "support/command.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"

namespace {

using fixtures::bmpPixel;
using fixtures::le32;
using fixtures::quote;
using fixtures::readFile;
using fixtures::runCapturing;
using scantest::decodeFrames;
using scantest::Image;
using scantest::lossless;
using scantest::Outcome;
using scantest::readBmp;
using scantest::readWithMagick;
using scantest::samePixels;
using scantest::scan;
using scantest::with;

// A small fixture of 24 by 16 pixels and 6 frames. The native cases expect one strip per frame, 6
// in all.
constexpr int kW = 24, kH = 16, kFrames = 6;

// The fold of these pixels, channel by channel, written out plainly.
uint32_t fold(const std::string& how, const std::vector<uint32_t>& pixels) {
    // The top byte is set to 0xFF, and the three bytes below it, at shifts 16, 8 and 0, are each
    // folded separately from the same byte of every pixel.
    uint32_t out = 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        // Widened to 64 bits so the mean's sum cannot overflow, however long the band is.
        std::vector<uint64_t> c;
        for (uint32_t p : pixels) {
            c.push_back((p >> shift) & 0xFF);
        }
        uint64_t v = 0;
        if (how == "max") {
            // Dereferenced directly: this needs at least one pixel, and every width in this file
            // is at least 1.
            v = *std::max_element(c.begin(), c.end());
        } else if (how == "min") {
            v = *std::min_element(c.begin(), c.end());
        } else {
            uint64_t sum = 0;
            for (uint64_t x : c) {
                sum += x;
            }
            // The mean rounds halves up: bytes 1 and 2 give (3 + 1) / 2 = 2, and bytes 1, 1 and 2
            // give (4 + 1) / 3 = 1.
            v = (sum + c.size() / 2) / c.size();
        }
        out |= uint32_t(v) << shift;
    }
    return out;
}

// Folds each strip of `strips` pictures (strip i's w columns, or rows, from
// `position` of picture(i)) into one column (row) per strip.
template <class Picture>
Image folded(const std::string& how, bool rows, int strips, int position, int w, int across,
             Picture picture) {
    // One pixel per strip along time and `across` pixels the other way. For columns that is strips
    // wide and across high; for rows, the other way round.
    Image out{rows ? across : strips, rows ? strips : across, {}};
    out.pixels.assign(std::size_t(out.width) * out.height, 0);
    for (int i = 0; i < strips; ++i) {
        for (int a = 0; a < across; ++a) {
            std::vector<uint32_t> band;
            // picture is called as (strip, x, y). For columns k runs along x at row a; for rows it
            // runs along y at column a.
            for (int k = position; k < position + w; ++k) {
                band.push_back(rows ? picture(i, a, k) : picture(i, k, a));
            }
            const uint32_t v = fold(how, band);
            // Row-major storage: for columns, strip i's value at row a lands at a × width + i.
            out.pixels[rows ? std::size_t(i) * out.width + a : std::size_t(a) * out.width + i] = v;
        }
    }
    return out;
}

struct FoldCase {
    const char* name;
    std::string how;
    bool rows;
    bool native;
    int position;
    int width;
};

void PrintTo(const FoldCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanReduce : public testing::TestWithParam<FoldCase> {};

// Each strip becomes one column (row) holding its fold: at full size that of
// FFmpeg's frame i, in the panel that of the scanner's own unfolded strip i.
TEST_P(ScanReduce, EachStripFoldsIntoOneColumnOrRow) {
    const FoldCase& c = GetParam();
    fixtures::TempFolder dir("reduce");
    const std::string video = lossless(kW, kH, kFrames);
    std::vector<std::string> options = {"--quiet", "-w", std::to_string(c.width),
                                        c.rows ? "--slit-y" : "--slit-x",
                                        std::to_string(c.position)};
    if (c.native) {
        options.push_back("--native");
    }
    // The same options with --reduce added, written to f.bmp. The panel case reruns them without
    // --reduce below.
    const Outcome r = scan(with(options, {"--reduce", c.how, video, dir.path("f.bmp")}));
    ASSERT_EQ(r.status, 0) << r.err;
    const Image got = readBmp(dir.path("f.bmp"));
    if (c.native) {
        // At full size the reference is FFmpeg's decode, folded here, with one strip per decoded
        // frame.
        const std::vector<Image> frames = decodeFrames(video, kW, kH);
        ASSERT_EQ(int(frames.size()), kFrames);
        EXPECT_TRUE(
            samePixels(got, folded(c.how, c.rows, kFrames, c.position, c.width, c.rows ? kW : kH,
                                   [&](int i, int x, int y) { return frames[i].at(x, y); })));
        return;
    }
    // Without --reduce, the same run gives the unfolded strips that the panel case's fold is
    // checked against.
    const Outcome plain = scan(with(options, {video, dir.path("p.bmp")}));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const Image strips = readBmp(dir.path("p.bmp"));
    // Strip count from the unfolded image's length along time: for example, 148 columns at w 37
    // give 4 strips.
    const int n = (c.rows ? strips.height : strips.width) / c.width;
    ASSERT_GT(n, 0);
    // The other dimension of the unfolded image becomes `across`, since a fold keeps that side
    // unchanged.
    const int across = c.rows ? strips.width : strips.height;
    // Strip i of the unfolded image starts at i x w: fold it from there.
    EXPECT_TRUE(samePixels(
        got, folded(c.how, c.rows, n, 0, c.width, across, [&](int i, int x, int y) {
            return c.rows ? strips.at(x, i * c.width + y) : strips.at(i * c.width + x, y);
        })));
}

// The panel cases use positions and widths far past the 24 by 16 frame, up to 320 columns and 240
// rows. They are expected to succeed, so the panel's coordinates are larger than the fixture.
INSTANTIATE_TEST_SUITE_P(
    Folds, ScanReduce,
    testing::Values(FoldCase{"MeanOfColumnsNative", "mean", false, true, 3, 7},
                    FoldCase{"MaxOfColumnsNative", "max", false, true, 0, 24},
                    FoldCase{"MinOfColumnsNative", "min", false, true, 10, 5},
                    FoldCase{"MeanOfRowsNative", "mean", true, true, 2, 9},
                    FoldCase{"MaxOfRowsNative", "max", true, true, 0, 16},
                    FoldCase{"MinOfRowsNative", "min", true, true, 5, 3},
                    FoldCase{"MeanOfColumnsInPanel", "mean", false, false, 100, 37},
                    FoldCase{"MaxOfColumnsInPanel", "max", false, false, 0, 320},
                    FoldCase{"MinOfColumnsInPanel", "min", false, false, 250, 11},
                    FoldCase{"MeanOfRowsInPanel", "mean", true, false, 17, 50},
                    FoldCase{"MaxOfRowsInPanel", "max", true, false, 120, 6},
                    FoldCase{"MinOfRowsInPanel", "min", true, false, 0, 240}),
    [](const testing::TestParamInfo<FoldCase>& i) { return std::string(i.param.name); });

// Several slits from one pass: each image is the fold at its own position.
TEST(ScanReduceSlits, EachSlitFoldsItsOwnStrip) {
    fixtures::TempFolder dir("reduce-slits");
    const std::string video = lossless(kW, kH, kFrames);
    // Three slits of 6 columns in one run. The last, at 18, ends exactly at column 23, the frame's
    // last. Each output is named with -position before the extension.
    const Outcome r = scan({"--quiet", "--native", "-w", "6", "--slit-x", "1,9,18", "--reduce",
                            "max", video, dir.path("s.bmp")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Image> frames = decodeFrames(video, kW, kH);
    ASSERT_EQ(int(frames.size()), kFrames);
    for (int position : {1, 9, 18}) {
        EXPECT_TRUE(samePixels(readBmp(dir.path("s-" + std::to_string(position) + ".bmp")),
                               folded("max", false, kFrames, position, 6, kH,
                                      [&](int i, int x, int y) { return frames[i].at(x, y); })))
            << "slit " << position;
    }
}

struct FormatCase {
    const char* name;
    const char* extension;
    std::vector<std::string> options;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanReduceFormats : public testing::TestWithParam<FormatCase> {};

// PNG and TIFF hold the pixels BMP does, as an independent reader sees all three.
TEST_P(ScanReduceFormats, HoldTheBmpsPixels) {
    const FormatCase& c = GetParam();
    fixtures::TempFolder dir("reduce-formats");
    const std::string video = lossless(kW, kH, kFrames);
    // Both runs share the same options, so only the format differs between them.
    const std::vector<std::string> options = with({"--quiet", "-w", "5"}, c.options);
    const Outcome bmp = scan(with(options, {video, dir.path("r.bmp")}));
    ASSERT_EQ(bmp.status, 0) << bmp.err;
    const std::string other = dir.path(std::string("r") + c.extension);
    const Outcome r = scan(with(options, {video, other}));
    ASSERT_EQ(r.status, 0) << r.err;
    const Image want = readBmp(dir.path("r.bmp"));
    // First checks that ImageMagick reads the BMP as readBmp does, so a mismatch below points at
    // the PNG or TIFF and not at the reader.
    ASSERT_TRUE(samePixels(readWithMagick(dir.path("r.bmp")), want));
    EXPECT_TRUE(samePixels(readWithMagick(other), want));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ScanReduceFormats,
    testing::Values(FormatCase{"PngNative", ".png", {"--native", "--reduce", "mean"}},
                    FormatCase{"PngRows", ".png", {"--native", "--slit-y", "4", "--reduce", "min"}},
                    FormatCase{"PngPanel", ".png", {"--reduce", "max"}},
                    FormatCase{"TiffNative", ".tif", {"--native", "--reduce", "mean"}},
                    FormatCase{"TiffPanel", ".tif", {"--slit-x", "7", "--reduce", "min"}}),
    [](const testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

// The CSV's position is each strip's column in the folded result, its index; the
// frames are those the unfolded run takes.
TEST(ScanReduceTimecodes, PositionIsTheStripsIndex) {
    fixtures::TempFolder dir("reduce-timecodes");
    const std::string video = lossless(kW, kH, kFrames);
    // The same check for the panel and for full size, each in the same folder; the later runs
    // overwrite the files of the earlier ones.
    for (const bool native : {false, true}) {
        std::vector<std::string> options = {"--quiet", "-w", "4"};
        if (native) {
            options.push_back("--native");
        }
        // The unfolded reference run, whose CSV gives the frames and times each strip should
        // carry.
        ASSERT_EQ(scan(with(options, {"--timecodes", dir.path("p.csv"), video, dir.path("p.bmp")}))
                      .status,
                  0);
        const Outcome r = scan(with(options, {"--reduce", "mean", "--timecodes", dir.path("f.csv"),
                                              video, dir.path("f.bmp")}));
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream plain(readFile(dir.path("p.csv")));
        std::istringstream fold(readFile(dir.path("f.csv")));
        std::string p, f;
        std::getline(plain, p);
        std::getline(fold, f);
        // The header has six columns here, with no slit column.
        EXPECT_EQ(f, "strip,position,frame,time,repeat,since_zero");
        int strip = 0;
        for (; std::getline(plain, p); ++strip) {
            ASSERT_TRUE(std::getline(fold, f)) << "strip " << strip;
            // Keeps a row from its second comma on, dropping strip and position, so the remaining
            // columns of the two CSVs compare directly.
            const auto afterPosition = [](const std::string& row) {
                return row.substr(row.find(',', row.find(',') + 1));
            };
            // The first two fields of a folded row are the same index, for example 3,3 for strip
            // 3, because each folded strip is one pixel wide.
            EXPECT_EQ(f.substr(0, f.find(',', f.find(',') + 1)),
                      std::to_string(strip) + "," + std::to_string(strip))
                << (native ? "native" : "panel");
            EXPECT_EQ(afterPosition(f), afterPosition(p)) << "strip " << strip;
        }
        // The folded CSV has no rows beyond the unfolded one's.
        EXPECT_FALSE(std::getline(fold, f));
        // One column per strip, so the width equals the number of CSV rows counted above.
        EXPECT_EQ(readBmp(dir.path("f.bmp")).width, strip);
    }
}

// A time scale beside folded strips: one pixel a strip along the time axis, the
// strips above the band as without the scale, and the band (its ticks spaced by
// the strips' times) that of a run of one-column strips.
TEST(ScanReduceTimeScale, BandBesideOnePixelPerStrip) {
    fixtures::TempFolder dir("reduce-scale");
    // 16 by 8 pixels and 60 frames: 60 strips, which would be 180 columns at -w 3 unfolded and are
    // 60 folded.
    const std::string video = lossless(16, 8, 60);
    const std::vector<std::string> options = {"--quiet", "--native", "-w", "3", "--reduce", "max"};
    ASSERT_EQ(scan(with(options, {video, dir.path("a.bmp")})).status, 0);
    const Outcome r = scan(with(options, {"--time-scale", video, dir.path("s.bmp")}));
    ASSERT_EQ(r.status, 0) << r.err;
    // A run of one-column strips with the scale. Its strips are as wide as the folded ones, so its
    // band is the one to match.
    const Outcome one =
        scan({"--quiet", "--native", "-w", "1", "--time-scale", video, dir.path("one.bmp")});
    ASSERT_EQ(one.status, 0) << one.err;
    const Image plain = readBmp(dir.path("a.bmp"));
    const Image scaled = readBmp(dir.path("s.bmp"));
    const Image ones = readBmp(dir.path("one.bmp"));
    ASSERT_EQ(plain.width, 60);
    ASSERT_EQ(scaled.width, 60);
    // The scale adds rows below the strips and no columns.
    ASSERT_GT(scaled.height, plain.height);
    // Copies the rows from `from` up to, but not including, `to` into a new Image of the same
    // width.
    const auto rows = [](const Image& image, int from, int to) {
        return Image{image.width,
                     to - from,
                     {image.pixels.begin() + std::ptrdiff_t(from) * image.width,
                      image.pixels.begin() + std::ptrdiff_t(to) * image.width}};
    };
    // The part above the band is the folded image without the scale, unchanged.
    EXPECT_TRUE(samePixels(rows(scaled, 0, plain.height), plain));
    // The band under the strips matches the band of the -w 1 run.
    EXPECT_TRUE(samePixels(rows(scaled, plain.height, scaled.height),
                           rows(ones, plain.height, ones.height)));
}

class ScanBarcode : public testing::TestWithParam<std::vector<std::string>> {};

// --barcode is the long form, byte for byte: the whole width from column 0, by mean.
TEST_P(ScanBarcode, IsTheWholeWidthFoldedByMean) {
    fixtures::TempFolder dir("barcode");
    // The parameter is either empty, for the panel, or holds only --native.
    const bool native = !GetParam().empty() && GetParam().front() == "--native";
    const std::string video = lossless(kW, kH, kFrames);
    // The long form's width: the whole frame, 24 at full size, and 320 in the panel.
    const std::string width = native ? std::to_string(kW) : "320";
    for (const char* extension : {".bmp", ".png"}) {
        const std::string a = dir.path(std::string("a") + extension);
        const std::string b = dir.path(std::string("b") + extension);
        const Outcome r = scan(with(GetParam(), {"--quiet", "--barcode", video, a}));
        ASSERT_EQ(r.status, 0) << r.err;
        const Outcome l = scan(with(
            GetParam(), {"--quiet", "--slit-x", "0", "-w", width, "--reduce", "mean", video, b}));
        ASSERT_EQ(l.status, 0) << l.err;
        // Whole files are compared, headers included, for both BMP and PNG.
        EXPECT_EQ(readFile(a), readFile(b)) << extension;
    }
    const Image image = readBmp(dir.path("a.bmp"));
    EXPECT_EQ(image.height, native ? kH : 237);
    if (native) {
        // At full size the barcode is also checked against FFmpeg's frames, folded by mean over
        // all 24 columns.
        const std::vector<Image> frames = decodeFrames(video, kW, kH);
        EXPECT_TRUE(
            samePixels(image, folded("mean", false, kFrames, 0, kW, kH,
                                     [&](int i, int x, int y) { return frames[i].at(x, y); })));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ScanBarcode,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"--native"}),
                         [](const testing::TestParamInfo<std::vector<std::string>>& i) {
                             // Test names come from the parameter: Panel for the empty list,
                             // Native otherwise.
                             return i.param.empty() ? "Panel" : "Native";
                         });

// This file's own refusal case, with no status field: every case here expects status 2.
struct RefusalCase {
    const char* name;
    std::vector<std::string> options;
    std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanReduceRefusals : public testing::TestWithParam<RefusalCase> {};

// A usage error, in two lines, before anything is opened or written.
TEST_P(ScanReduceRefusals, AreUsageErrors) {
    const RefusalCase& c = GetParam();
    fixtures::TempFolder dir("reduce-refused");
    // The video exists and is valid, so the refusal can come only from the options.
    const Outcome r = scan(with(c.options, {lossless(kW, kH, kFrames), dir.path("r.bmp")}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "lumirack-scan: " + c.message +
                         "\nTry 'lumirack-scan --help' for more information.\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path("r.bmp")));
}

// An empty --reduce= is refused with the same message as an unknown name. --barcode is refused
// next to each of --slit-x, --slit-y, --width and --reduce, whichever comes first, and -w is
// reported as --width.
INSTANTIATE_TEST_SUITE_P(
    Refused, ScanReduceRefusals,
    testing::Values(
        RefusalCase{
            "ReduceAvg", {"--reduce", "avg"}, "option --reduce takes mean, max or min, not 'avg'"},
        RefusalCase{"ReduceEmpty", {"--reduce="}, "option --reduce takes mean, max or min, not ''"},
        RefusalCase{"BarcodeWithSlitX",
                    {"--barcode", "--slit-x", "0"},
                    "--barcode cannot be used with --slit-x: it folds each picture's whole width "
                    "by its mean"},
        RefusalCase{"BarcodeWithSlitY",
                    {"--slit-y", "3", "--barcode"},
                    "--barcode cannot be used with --slit-y: it folds each picture's whole width "
                    "by its mean"},
        RefusalCase{"BarcodeWithWidth",
                    {"--barcode", "-w", "10"},
                    "--barcode cannot be used with --width: it folds each picture's whole width "
                    "by its mean"},
        RefusalCase{"BarcodeWithReduce",
                    {"--barcode", "--reduce", "mean"},
                    "--barcode cannot be used with --reduce: it folds each picture's whole width "
                    "by its mean"}),
    [](const testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

}  // namespace
