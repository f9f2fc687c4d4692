// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the result as a BMP file: the bytes of the file, what other readers make
// of it, and what the format can hold. What a failed save leaves on disk is
// checked for every format alike in replace_file_test.cpp.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "base/errors.h"
#include "base/panel_size.h"
#include "output/bmp/bmp_writer.h"
#include "support/bmp_fields.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/results.h"
#include "support/temp_folder.h"

using namespace lumirack;
namespace fs = std::filesystem;

namespace {

// Every size below uses this height; the size-limit cases further down count 4 × 237 = 948 bytes
// per column of it.
constexpr int32_t kResultHeight = lumirack::kStripHeight;

using fixtures::le;
using fixtures::readFile;

ResultImage makeImage(int32_t w, int32_t h) {
    return fixtures::patternImage(w, h);
}

// The rows as the file must hold them: bottom row first, B, G, R, 0xFF per pixel.
std::string expectedPixelRows(const ResultImage& image) {
    // Rows go from the last up to row 0 because a BMP with a positive height stores its bottom row
    // first.
    std::string rows;
    for (int32_t y = image.height() - 1; y >= 0; --y) {
        for (int32_t x = 0; x < image.width(); ++x) {
            // Each pixel's low byte is written first, so 0x00112233 gives the bytes 33 22 11 FF;
            // the fourth byte is 0xFF whatever the image holds there.
            const uint32_t p = image.row(y)[x];
            rows += char(p & 0xFF);
            rows += char((p >> 8) & 0xFF);
            rows += char((p >> 16) & 0xFF);
            rows += char(0xFF);
        }
    }
    return rows;
}

// Each test gets its own temporary folder, and entries() lets a test check that a save left no
// other file beside its own.
class BmpWriterTest : public testing::Test {
protected:
    std::string path(const std::string& name) const { return folder_.path(name); }
    std::vector<std::string> entries() const { return folder_.entries(); }

    fixtures::TempFolder folder_{"bmp"};
};

// --- The layout -------------------------------------------------------------

struct Size {
    int32_t w, h;
};

// Names a case in the test output as, for example, 7x237.
void PrintTo(const Size& s, std::ostream* os) {
    *os << s.w << "x" << s.h;
}

class BmpLayoutTest : public BmpWriterTest, public testing::WithParamInterface<Size> {};

TEST_P(BmpLayoutTest, HeaderFieldsAndRowsFollowTheTable) {
    const auto [w, h] = GetParam();
    const ResultImage image = makeImage(w, h);
    const std::string file = path("out.bmp");
    saveBmp(image, file);
    const std::string b = readFile(file);

    // Four bytes a pixel and no row padding, as 32-bit rows are always a multiple of four bytes: w
    // = 7 gives 4 × 7 × 237 = 6636 bytes, and a file of 6690.
    const uint32_t imageSize = 4u * uint32_t(w) * uint32_t(h);
    ASSERT_EQ(b.size(), 54u + imageSize);
    EXPECT_EQ(b.size(), bmpFileSize(w, h));
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(le(b, 2, 4), 54u + imageSize) << "file size";
    EXPECT_EQ(le(b, 6, 2), 0u);
    EXPECT_EQ(le(b, 8, 2), 0u);
    // 54 is the 14-byte file header followed by the 40-byte info header, so the pixels start right
    // after both.
    EXPECT_EQ(le(b, 10, 4), 54u) << "pixel offset";
    EXPECT_EQ(le(b, 14, 4), 40u) << "info header size";
    EXPECT_EQ(le(b, 18, 4), uint32_t(w));
    EXPECT_EQ(le(b, 22, 4), uint32_t(h)) << "height positive: bottom-up";
    EXPECT_EQ(le(b, 26, 2), 1u) << "planes";
    EXPECT_EQ(le(b, 28, 2), 32u) << "bits per pixel";
    EXPECT_EQ(le(b, 30, 4), 0u) << "compression";
    EXPECT_EQ(le(b, 34, 4), imageSize);
    EXPECT_EQ(le(b, 38, 4), 0u);
    EXPECT_EQ(le(b, 42, 4), 0u);
    EXPECT_EQ(le(b, 46, 4), 0u) << "colours used";
    EXPECT_EQ(le(b, 50, 4), 0u);
    // Compares the whole pixel area at once; a byte-by-byte report for a 4999-wide image would be
    // unreadable.
    EXPECT_TRUE(b.substr(54) == expectedPixelRows(image)) << "pixel rows differ";
}

// Widths from one column to several thousand, plus tiny images whose height is not the result's;
// each case is named as in PrintTo, such as 323x237.
INSTANTIATE_TEST_SUITE_P(Widths, BmpLayoutTest,
                         testing::Values(Size{1, kResultHeight}, Size{2, kResultHeight},
                                         Size{7, kResultHeight}, Size{10, kResultHeight},
                                         Size{323, kResultHeight}, Size{4999, kResultHeight},
                                         Size{1, 1}, Size{3, 2}),
                         [](const auto& info) {
                             return std::to_string(info.param.w) + "x" +
                                    std::to_string(info.param.h);
                         });

// Large enough that the rows go out in several system calls.
TEST_F(BmpWriterTest, ALargeResultIsWrittenWhole) {
    // 20011 × 237 × 4 = 18,970,428 bytes of pixels after the 54-byte header.
    const ResultImage image = makeImage(20011, kResultHeight);  // ~19 MB
    saveBmp(image, path("big.bmp"));
    const std::string b = readFile(path("big.bmp"));
    ASSERT_EQ(b.size(), bmpFileSize(20011, kResultHeight));
    EXPECT_TRUE(b.substr(54) == expectedPixelRows(image)) << "pixel rows differ";
}

// --- Another reader ---------------------------------------------------------

TEST_F(BmpWriterTest, FFmpegReadsTheSamePixelsOpaque) {
    // The check needs an outside decoder, so it is skipped rather than failed where ffmpeg is not
    // on the path.
    if (fixtures::run("command -v ffmpeg >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    for (int32_t w : {1, 7, 323}) {
        SCOPED_TRACE("width " + std::to_string(w));
        const ResultImage image = makeImage(w, kResultHeight);
        saveBmp(image, path("in.bmp"));
        const std::string raw = path("out.raw");
        ASSERT_EQ(fixtures::run("ffmpeg -v error -y -i " + fixtures::quote(path("in.bmp")) +
                                " -f rawvideo -pix_fmt bgra " + fixtures::quote(raw)),
                  0);
        const std::string got = readFile(raw);
        // ffmpeg's bgra raw output is the same size as the image's own buffer, so the comparison
        // below covers every pixel.
        ASSERT_EQ(got.size(), image.byteCount());
        // Top row first, B, G, R, A: exactly the image's own bytes, alpha 0xFF.
        EXPECT_EQ(std::memcmp(got.data(), image.data(), got.size()), 0);
    }
}

// --- The empty result, replacing ---------------------------------------------

TEST_F(BmpWriterTest, AnEmptyResultGivesAFileOfZeroBytes) {
    // A zero width, with or without a height, still replaces the earlier file, but with an empty
    // one; the single entry shows that no temporary file is left.
    for (const Size s : {Size{0, kResultHeight}, Size{0, 0}}) {
        std::ofstream(path("e.bmp")) << "an earlier file";
        saveBmp(ResultImage(s.w, s.h), path("e.bmp"));
        EXPECT_TRUE(fs::is_regular_file(path("e.bmp")));
        EXPECT_EQ(fs::file_size(path("e.bmp")), 0u);
        EXPECT_EQ(entries(), std::vector<std::string>{"e.bmp"});
    }
}

TEST_F(BmpWriterTest, SavingTwiceToTheSameNameReplacesTheFirstFile) {
    // The first save is the larger, so a second save that only overwrote in place would leave the
    // first file's tail behind; the size check catches that.
    const ResultImage first = makeImage(50, kResultHeight);
    const ResultImage second = makeImage(3, kResultHeight);
    saveBmp(first, path("twice.bmp"));
    saveBmp(second, path("twice.bmp"));
    const std::string b = readFile(path("twice.bmp"));
    ASSERT_EQ(b.size(), bmpFileSize(3, kResultHeight));
    EXPECT_TRUE(b.substr(54) == expectedPixelRows(second));
    EXPECT_EQ(entries(), std::vector<std::string>{"twice.bmp"});
}

TEST_F(BmpWriterTest, TheExtensionDoesNotChangeTheFormat) {
    const ResultImage image = makeImage(5, kResultHeight);
    // Names with another extension, none, or BMP buried inside still get a BMP, since the format
    // comes from the function called and not from the name.
    for (const char* name : {"a.png", "noextension", "b.BMP.jpg"}) {
        saveBmp(image, path(name));
        EXPECT_EQ(readFile(path(name)).substr(0, 2), "BM") << name;
    }
}

// --- What the format can hold ------------------------------------------------

TEST(BmpSizeLimitTest, TheFormatHoldsFilesUpTo4GiBAndSigned32BitSides) {
    constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
    // (2^32 - 1 - 54) / (4 * 237) = 4530556 columns of the result's height.
    struct Case {
        int64_t w, h;
        bool fits;
    } cases[] = {
        {0, kResultHeight, true},
        {0, 0, true},
        {1, kResultHeight, true},
        {200000, kResultHeight, true},
        {4530556, kResultHeight, true},
        {4530557, kResultHeight, false},
        {1073741810, 1, true},
        {1073741811, 1, false},
        {1, 1073741810, true},
        {1, 1073741811, false},
        {kMax32, 1, false},
        {kMax32 + 1, 0, false},
        {0, kMax32 + 1, false},
        {-1, kResultHeight, false},
        {10, -1, false},
        {kMax32, kMax32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        EXPECT_EQ(bmpCanHold(c.w, c.h), c.fits);
        if (c.fits) {
            EXPECT_LE(bmpFileSize(c.w, c.h), 0xFFFFFFFFu);
            EXPECT_NO_THROW(checkBmpCanHold(c.w, c.h));
        } else {
            // A side that does not fit must throw EWriteError whose text says the image is too
            // large; any other exception escapes and fails the test.
            try {
                checkBmpCanHold(c.w, c.h);
                ADD_FAILURE() << "nothing thrown";
            } catch (const EWriteError& e) {
                EXPECT_NE(std::string(e.what()).find("too large for a BMP file"), std::string::npos)
                    << e.what();
            }
        }
    }
    // 948 is 4 bytes × 237 rows, the bytes of one column.
    EXPECT_EQ(bmpFileSize(4530556, kResultHeight), 54u + 4530556u * 948u);
}

}  // namespace
