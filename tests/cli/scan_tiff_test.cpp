// SPDX-License-Identifier: GPL-3.0-or-later
// lumirack-scan's TIFF output: the BMP's pixels and a pyramid above them, as
// libtiff, tiffinfo and vips read it, at any width; and the outputs that cannot
// hold a result refusing it before the run takes its first step.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/scan_run.h"
#include "cli/scan_tool.h"
#include "support/bmp_fields.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"
#include "support/tiff_pages.h"

namespace fs = std::filesystem;

namespace {

using scantest::lossless;
using scantest::Outcome;
using scantest::scan;

// A 32-bit BMP the scanner wrote, as an image.
lumirack::ResultImage bmpImage(const std::string& path) {
    // Width and height come from the BMP info header's little-endian fields at byte offsets 18 and
    // 22, read as signed. Row y of the result is whatever fixtures::bmpPixel returns for row y, so
    // the reference keeps that helper's row order.
    const std::string b = fixtures::readFile(path);
    const int32_t w = int32_t(fixtures::le32(b, 18));
    const int32_t h = int32_t(fixtures::le32(b, 22));
    lumirack::ResultImage image(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            image.row(y)[x] = fixtures::bmpPixel(b, x, y);
        }
    }
    return image;
}

// One parameterised run. It holds the name shown in test output, the scanner options, the width,
// height and frame count handed to lossless, and how many TIFF pages the result must have.
struct ScanRun {
    const char* name;
    std::vector<std::string> options;
    int w, h, frames;  // the lossless fixture
    std::size_t pages;
};

// gtest calls PrintTo when it prints a parameter in a failure message. Printing only the name
// keeps the option vector out of that message.
void PrintTo(const ScanRun& r, std::ostream* os) {
    *os << r.name;
}

class ScanTiff : public testing::TestWithParam<ScanRun> {};

// The same fixture is scanned three times: to a BMP, to a name ending in upper-case .TIFF, and
// with --tiff to a name with an unrelated extension. This shows that both ways of choosing TIFF
// give the BMP's image, and every run's timecodes CSV must match the BMP run's byte for byte.
TEST_P(ScanTiff, HoldsTheBmpsPixelsAndTheirPyramidAndTheSameTimecodes) {
    const ScanRun& run = GetParam();
    const fixtures::TempFolder dir("scan-tiff");
    const std::string video = lossless(run.w, run.h, run.frames);
    // Arguments go in this order: the run's own options, then the extra ones, then --timecodes
    // with its CSV, and last the input and output as positionals.
    const auto scanTo = [&](const std::vector<std::string>& more, const std::string& out,
                            const std::string& csv) {
        std::vector<std::string> args = run.options;
        args.insert(args.end(), more.begin(), more.end());
        args.insert(args.end(), {"--timecodes", dir.path(csv), video, dir.path(out)});
        // EXPECT rather than ASSERT, so a failing scan still lets the remaining scans and
        // comparisons run.
        const Outcome r = scan(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    };
    scanTo({}, "same.bmp", "bmp.csv");
    scanTo({}, "same.TIFF", "tif.csv");
    scanTo({"--tiff"}, "named-otherwise.img", "tiff.csv");
    // The BMP run is the reference, so both TIFF outputs are compared with the BMP's pixels.
    const lumirack::ResultImage want = bmpImage(dir.path("same.bmp"));
    for (const char* name : {"same.TIFF", "named-otherwise.img"}) {
        SCOPED_TRACE(name);
        const tifftest::File f = tifftest::readTiff(dir.path(name));
        EXPECT_TRUE(tifftest::isPyramidOf(f, want));
        // Pages counts the full image together with its reduced levels, as in the instantiation's
        // comments. For example, PanelWide has 1200 x 237 and 600 x 119, which is 2 pages.
        EXPECT_EQ(f.pages.size(), run.pages);
    }
    const std::string csv = fixtures::readFile(dir.path("bmp.csv"));
    EXPECT_EQ(fixtures::readFile(dir.path("tif.csv")), csv);
    EXPECT_EQ(fixtures::readFile(dir.path("tiff.csv")), csv);
}

// Each width in the comments is frames times slit width. PanelNarrow is 12 x 4 = 48, and
// NativeStretch takes frames 2 to 14, so 13 x 100 = 1300. The test's name is the parameter's name
// field.
INSTANTIATE_TEST_SUITE_P(
    Runs, ScanTiff,
    testing::Values(
        // 48 x 237: one page.
        ScanRun{"PanelNarrow", {"-w", "4"}, 320, 240, 12, 1},
        // 1200 x 237 and 600 x 119.
        ScanRun{"PanelWide", {"-w", "100", "-q"}, 320, 240, 12, 2},
        // 1300 x 360: strips of 100 columns across tiles of 256.
        ScanRun{"NativeStretch",
                {"--native", "-w", "100", "--from", "2", "--to", "14"},
                640,
                360,
                16,
                2},
        // Strips wider than a tile: 2 x 700 columns, their edges beyond the picture.
        ScanRun{"NativeWiderThanATile", {"--native", "-w", "700"}, 640, 360, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A native -w 200 scan of 12 frames gives 2400 x 360. tiffinfo must list three pages halving down
// to 600 x 90, 256-pixel tiles, Deflate with horizontal differencing and the reduced-resolution
// marking, and vipsheader must count 3 pages.
TEST(ScanTiffReaders, TiffinfoAndVipsReadEveryPage) {
    const fixtures::TempFolder dir("scan-tiff-readers");
    const std::string video = lossless(640, 360, 12);
    ASSERT_EQ(scan({"--native", "-w", "200", video, dir.path("r.bmp")}).status, 0);
    ASSERT_EQ(scan({"--native", "-w", "200", video, dir.path("r.tif")}).status, 0);
    // The path is quoted because the commands below run through a shell with redirections.
    const std::string tif = fixtures::quote(dir.path("r.tif"));
    // 2400, 1200 and 600 columns.
    ASSERT_EQ(
        fixtures::run("tiffinfo " + tif + " > " + fixtures::quote(dir.path("info.txt")) + " 2>&1"),
        0);
    const std::string info = fixtures::readFile(dir.path("info.txt"));
    // Each entry is matched as a substring anywhere in tiffinfo's output. The whole output goes
    // into the failure message.
    for (const char* line :
         {"Image Width: 2400 Image Length: 360", "Image Width: 1200 Image Length: 180",
          "Image Width: 600 Image Length: 90", "Tile Width: 256 Tile Length: 256", "AdobeDeflate",
          "horizontal differencing", "reduced-resolution image"}) {
        EXPECT_NE(info.find(line), std::string::npos) << line << " in\n" << info;
    }
    ASSERT_EQ(fixtures::run("vipsheader -f n-pages " + tif + " > " +
                            fixtures::quote(dir.path("pages.txt"))),
              0);
    EXPECT_EQ(fixtures::readFile(dir.path("pages.txt")), "3\n");
    // vips's own decoding of the image and of the last page.
    const lumirack::ResultImage want = bmpImage(dir.path("r.bmp"));
    const tifftest::File f = tifftest::readTiff(dir.path("r.tif"));
    ASSERT_TRUE(tifftest::isPyramidOf(f, want));
    // Pages 0 and 2 are the full image and the smallest level. vips decodes each one to a PPM,
    // which must match the page that tifftest read.
    for (int page : {0, 2}) {
        SCOPED_TRACE(page);
        const std::string ppm = dir.path("page" + std::to_string(page) + ".ppm");
        ASSERT_EQ(fixtures::run(
                      "vips copy " +
                      fixtures::quote(dir.path("r.tif") + "[page=" + std::to_string(page) + "]") +
                      " " + fixtures::quote(ppm)),
                  0);
        const tifftest::Page& p = f.pages[std::size_t(page)];
        // A binary PPM: its header (vips adds a comment), then the pixels.
        const std::string size =
            std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
        const std::string bytes = fixtures::readFile(ppm);
        // The file must be longer than the pixels plus the size line; otherwise start -
        // size.size() below would wrap around.
        ASSERT_GT(bytes.size(), p.rgb.size() + size.size());
        const std::size_t start = bytes.size() - p.rgb.size();
        EXPECT_EQ(bytes.substr(0, 3), "P6\n");
        EXPECT_EQ(bytes.substr(start - size.size(), size.size()), size);
        EXPECT_TRUE(
            bytes.compare(start, std::string::npos, std::string(p.rgb.begin(), p.rgb.end())) == 0);
    }
}

// 3 strips of 333334 columns: 1000002 x 8, more than a PNG may have.
TEST(ScanTiffReaders, AResultWiderThanAMillionColumnsIsWrittenAndReadsBack) {
    // Three frames at native -w 333334 make 1000002 x 8. The BMP is decoded first as the
    // reference, then the TIFF must hold it as a pyramid of 11 pages.
    const fixtures::TempFolder dir("scan-tiff-wide");
    const std::string video = lossless(16, 8, 3);
    ASSERT_EQ(scan({"--native", "-w", "333334", video, dir.path("w.bmp")}).status, 0);
    const Outcome r = scan({"--native", "-w", "333334", video, dir.path("w.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    const lumirack::ResultImage want = bmpImage(dir.path("w.bmp"));
    ASSERT_EQ(want.width(), 1'000'002);
    const tifftest::File f = tifftest::readTiff(dir.path("w.tif"));
    EXPECT_TRUE(tifftest::isPyramidOf(f, want));
    EXPECT_EQ(f.pages.size(), 11u);
}

// With a terminal the progress bar would show after the first step: the message is
// all there is, and nothing is left in the folder.
TEST(ScanLimits, AFormatThatCannotHoldTheResultRefusesItBeforeTheFirstStep) {
    // scan(args, true) runs as if on a terminal, so progress output would show up in err. Each row
    // expects status 1, exactly its message after the "lumirack-scan: " prefix, and an empty
    // folder.
    const std::string video = lossless(16, 8, 3);
    // This suffix is appended only to the BMP and PNG messages, where TIFF is offered as the way
    // out.
    const std::string tiff =
        "; --tiff (or an OUTPUT ending in .tif) writes it as a TIFF file, which can.\n";
    struct Row {
        const char* name;
        std::vector<std::string> options;
        std::string output;
        std::string message;
    } rows[] = {
        {"BMP over 4 GiB",
         {"--native", "-w", "50000000"},
         "over.bmp",
         "The result image of 150000000 x 8 pixels (4.8 GB) is too large for a BMP file, which "
         "holds at most 4 GiB" +
             tiff},
        {"PNG wider than a million columns",
         {"--native", "-w", "333334"},
         "wide.png",
         "The result image of 1000002 x 8 pixels is too large for a PNG file, which holds at "
         "most 1000000 columns and rows" +
             tiff},
        {"TIFF wider than 2^32 - 1 columns",
         {"--native", "-w", "2000000000"},
         "huge.tif",
         "The result image of 6000000000 x 8 pixels is too large for a TIFF file.\n"},
        {"TIFF of nothing",
         {"-w", "0"},
         "empty.tif",
         "The result would be empty (0 x 237 pixels: a strip of width 0), so no file is "
         "written.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh folder for each row, so entries() sees only what that row's run left behind.
        const fixtures::TempFolder dir("scan-limits");
        std::vector<std::string> args = row.options;
        args.insert(args.end(), {video, dir.path(row.output)});
        const Outcome r = scan(args, true);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "lumirack-scan: " + row.message);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    }
    // Asking for both formats is a usage error with status 2, checked by a substring of the
    // message.
    const Outcome both = scan({"--png", "--tiff", video, "x.tif"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--png and --tiff ask for different formats"), std::string::npos);
}

}  // namespace
