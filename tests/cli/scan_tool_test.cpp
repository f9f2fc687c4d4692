// SPDX-License-Identifier: GPL-3.0-or-later
// lumirack-scan: its output, its --native strips, and its usage and failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "cli/scan_run.h"
#include "cli/scan_tool.h"
#include "support/bmp_fields.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"
#include "support/timed.h"

namespace fs = std::filesystem;

namespace {

using scantest::lossless;
using scantest::Outcome;
using scantest::scan;

using fixtures::bmpPixel;
using fixtures::le32;
using fixtures::readFile;

// The strips of a scan, one band per frame, each `width` columns from column
// `from` of a frames x w x h fixture: band b shows the frame after the b-th step
// (the last band the last frame again, there being none after it), as the window's
// run takes them; or, at full size, frame b itself, every frame once.
struct Bands {
    // Frames is the number of bands. Width is the columns in each band, and from is the fixture
    // column that the band's first column shows.
    int frames;
    int width;
    int from;
    int w, h;
    // When true, band b shows frame b; when false, it shows frame b + 1, capped at the last frame.
    bool everyFrameOnce = false;
};

// The first mismatch ends the check, with its band, column, row and both pixels in hex. With 12
// frames and the window's run, bands 0 to 10 show frames 1 to 11, and band 11 shows frame 11
// again.
testing::AssertionResult bandsAreFrameColumns(const std::string& bmp, const Bands& f,
                                              const std::vector<int>& rows) {
    for (int band = 0; band < f.frames; ++band) {
        const int k = f.everyFrameOnce ? band : std::min(band + 1, f.frames - 1);
        for (int y : rows) {
            for (int c = 0; c < f.width; ++c) {
                const uint32_t got = bmpPixel(bmp, band * f.width + c, y);
                const uint32_t want = fixtures::framePixel(k, f.from + c, y, f.w, f.h);
                if (got != want) {
                    return testing::AssertionFailure()
                           << "band " << band << " column " << c << " row " << y << ": " << std::hex
                           << got << " instead of frame " << std::dec << k << "'s " << std::hex
                           << want;
                }
            }
        }
    }
    return testing::AssertionSuccess();
}

// These are the rows 0, n, 2n and so on below rows. For example, everyNthRow(237, 3) gives 79
// rows.
std::vector<int> everyNthRow(int rows, int n) {
    std::vector<int> v;
    for (int y = 0; y < rows; y += n) {
        v.push_back(y);
    }
    return v;
}

// Twelve strips of 4 columns make 48 x 237 at 4 bytes a pixel after the 54-byte header. The
// columns from 158 straddle the middle of the 320-wide picture.
TEST(ScanTool, PanelStripsComeFromTheFrameAfterEachStep) {
    const fixtures::TempFolder dir("scan-panel");
    const std::string out = dir.path("scan.bmp");
    const Outcome r = scan({"--width", "4", lossless(320, 240, 12), out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // not a terminal: no progress bar
    const std::string b = readFile(out);
    ASSERT_EQ(b.size(), 54u + 4u * 48 * 237);
    EXPECT_TRUE(bandsAreFrameColumns(b, {12, 4, 158, 320, 240}, {0, 100, 236}));
}

// 24-bit RGB pictures reach the panel by a way of their own; as exact as the rest.
TEST(ScanTool, PanelStripsOf24BitRgbAreExact) {
    // Each format goes through rawvideo in NUT. A 320-column slit from column 0 over 6 frames
    // makes a 1920 x 237 image, of which every third row is checked.
    for (const char* format : {"rgb24", "bgr24"}) {
        const std::string video = fixtures::makeVideo({std::string("scan-") + format + ".nut",
                                                       320,
                                                       240,
                                                       6,
                                                       "25",
                                                       {"-c:v", "rawvideo", "-pix_fmt", format},
                                                       ""});
        const fixtures::TempFolder dir("scan-rgb24");
        const std::string out = dir.path("rgb24.bmp");
        const Outcome r = scan({"--width", "320", video, out});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string b = readFile(out);
        ASSERT_EQ(b.size(), 54u + 4u * 320 * 6 * 237);
        EXPECT_TRUE(bandsAreFrameColumns(b, {6, 320, 0, 320, 240}, everyNthRow(237, 3))) << format;
    }
}

// Eight frames at -w 3 give 24 x 360. Columns 319 to 321 surround the middle of 640, and
// everyFrameOnce means band b is frame b.
TEST(ScanTool, NativeStripsAreFullSizeColumnsOfEveryFrameOnce) {
    const fixtures::TempFolder dir("scan-native");
    const std::string out = dir.path("native.bmp");
    const Outcome r = scan({"--native", "-w", "3", "-q", lossless(640, 360, 8), out});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string b = readFile(out);
    ASSERT_EQ(le32(b, 18), 24u);
    ASSERT_EQ(le32(b, 22), 360u);
    EXPECT_TRUE(bandsAreFrameColumns(b, {8, 3, 319, 640, 360, true}, everyNthRow(360, 7)));
}

TEST(ScanTool, PngOutputHoldsTheSameImage) {
    const fixtures::TempFolder dir("scan-png");
    const std::string bmp = dir.path("same.bmp");
    const std::string png = dir.path("same.png");
    const std::string video = lossless(320, 240, 12);
    ASSERT_EQ(scan({video, bmp}).status, 0);
    ASSERT_EQ(scan({video, png}).status, 0);
    const std::string txt = dir.path("same.rgb");
    const std::string decode = "ffmpeg -nostdin -loglevel error -y -i ";
    // ffmpeg decodes the PNG to raw BGRA, whose little-endian words compare with bmpPixel's.
    ASSERT_EQ(fixtures::run(decode + fixtures::quote(png) + " -f rawvideo -pix_fmt bgra " +
                            fixtures::quote(txt)),
              0);
    const std::string pixels = readFile(txt);
    const std::string b = readFile(bmp);
    ASSERT_EQ(pixels.size(), 120u * 237 * 4);
    for (int y = 0; y < 237; ++y) {
        for (int x = 0; x < 120; ++x) {
            // ORing in 0xFF000000 ignores the PNG's alpha byte, so the BMP pixel must have FF
            // there for the two to match.
            ASSERT_EQ(le32(pixels, (std::size_t(y) * 120 + x) * 4) | 0xFF000000u,
                      bmpPixel(b, x, y));
        }
    }
}

TEST(ScanTool, ProgressOnlyOnATerminalAndNotWhenQuiet) {
    const fixtures::TempFolder dir("scan-progress");
    const std::string out = dir.path("progress.bmp");
    const std::string video = lossless(320, 240, 12);
    // Scanned as on a terminal, the progress must reach 12/12 frames and end with a newline;
    // --quiet removes it.
    const Outcome shown = scan({video, out}, true);
    ASSERT_EQ(shown.status, 0);
    EXPECT_NE(shown.err.find("12/12 frames"), std::string::npos) << shown.err;
    EXPECT_EQ(shown.err.back(), '\n');
    EXPECT_EQ(scan({"--quiet", video, out}, true).err, "");
}

// Usage errors end with status 2, and bad values or files with status 1. Each err entry is a
// substring of standard error, and no row may leave the output file behind.
TEST(ScanTool, UsageAndFailures) {
    const std::string video = lossless(320, 240, 12);
    const fixtures::TempFolder dir("scan-usage");
    const std::string out = dir.path("never.bmp");
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string err;  // a part of standard error
    } rows[] = {
        {{"--bogus", video, out}, 2, "unknown option --bogus"},
        {{video}, 2, "missing arguments"},
        {{}, 2, "Usage: lumirack-scan"},
        {{video, out, "extra"}, 2, "too many arguments"},
        {{"--width"}, 2, "needs a value"},
        {{"--width", "abc", video, out}, 1, "'abc' is not a valid integer value."},
        {{"--width", "-3", video, out}, 1, "must not be negative"},
        {{fixtures::dir() + "/no-such.avi", out}, 1, "cannot be found."},
        {{video, fixtures::dir() + "/no-such-folder/x.bmp"},
         1,
         "Cannot create file " + fixtures::dir() +
             "/no-such-folder/x.bmp: No such file or directory."},
    };
    for (const Row& row : rows) {
        const Outcome r = scan(row.args);
        EXPECT_EQ(r.status, row.status) << row.err;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out)) << row.err;
    }
    const Outcome help = scan({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--native"), std::string::npos);
    const Outcome version = scan({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind at position 0 returning 0 means the output starts with "lumirack-scan ".
    EXPECT_EQ(version.out.rfind("lumirack-scan ", 0), 0u);
}

// A sound-only input runs as the window runs it, and says that its image shows
// nothing; a video says nothing of the kind.
TEST(ScanTool, AnInputWithoutPicturesIsNamedInAWarning) {
    fixtures::TempFolder dir("no-pictures");
    const std::string tone = scantest::tone();
    // The empty panel is the same in every column. Ten strips of four make 40 columns, all
    // compared at row 100 with column 0.
    const Outcome r = scan({"-w", "4", tone, dir.path("tone.bmp")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "lumirack-scan: warning: " + tone +
                         " has no pictures, so every strip is the empty panel.\n");
    const std::string b = readFile(dir.path("tone.bmp"));
    ASSERT_EQ(le32(b, 18), 40u) << "ten strips of four columns";
    for (int x = 0; x < 40; ++x) {
        EXPECT_EQ(bmpPixel(b, x, 100), bmpPixel(b, 0, 100)) << "column " << x;
    }
    const Outcome native = scan({"--native", "--png", tone, dir.path("tone.png")});
    EXPECT_NE(native.err.find(tone + " has no pictures, so every strip is empty."),
              std::string::npos)
        << native.err;
    EXPECT_EQ(scan({lossless(320, 240, 12), dir.path("video.bmp")}).err, "");
}

// Pictures a millisecond apart cannot each have a frame of the timeline (it runs at
// 240 a second at most): the scan still runs, and says that some pictures are in
// no strip.
TEST(ScanTool, PicturesThatShareAFrameAreNamedInAWarning) {
    fixtures::TempFolder dir("shared-frames");
    std::vector<double> times;
    for (int k = 0; k < 30; ++k) {
        times.push_back(k / 25.0);
    }
    // An extra picture goes 1 ms after the tenth, at 0.36 s, making 31 pictures, two of them too
    // close for a frame each.
    times.insert(times.begin() + 10, times[9] + 0.001);
    const std::string input = fixtures::timedVideo("scan-too-close.mp4", times);
    const Outcome r = scan({"-w", "1", input, dir.path("close.bmp")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "lumirack-scan: warning: some pictures of " + input +
                         " come too close together for a frame each, so they share one and "
                         "not every picture is in a strip.\n");
    EXPECT_TRUE(std::filesystem::exists(dir.path("close.bmp")));
}

// A scan that fails because its input is missing must leave an existing output's contents as they
// were.
TEST(ScanTool, FailedScanKeepsAnEarlierOutput) {
    const fixtures::TempFolder dir("scan-kept");
    const std::string out = dir.path("kept.bmp");
    { std::ofstream(out) << "earlier"; }
    EXPECT_EQ(scan({fixtures::dir() + "/no-such.avi", out}).status, 1);
    EXPECT_EQ(readFile(out), "earlier");
}

}  // namespace
