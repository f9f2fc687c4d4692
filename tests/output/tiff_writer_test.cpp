// SPDX-License-Identifier: GPL-3.0-or-later
// The TIFF writer on its own: what it writes reads back through libtiff as the
// image and a pyramid of reductions, at any size it may be given, however it is fed;
// and which sizes it takes and which it plans as BigTIFF.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/errors.h"
#include "output/tiff/tiff_writer.h"
#include "support/results.h"
#include "support/temp_folder.h"
#include "support/tiff_pages.h"

using namespace lumirack;

namespace {

struct Size {
    const char* name;
    int32_t width;
    int32_t height;
    std::size_t pages;
};

void PrintTo(const Size& s, std::ostream* os) {
    *os << s.name;
}

class TiffPyramid : public testing::TestWithParam<Size> {};

TEST_P(TiffPyramid, ReadsBackAsTheImageAndEachPageTheReductionOfTheOneBelow) {
    const Size s = GetParam();
    const fixtures::TempFolder folder("tiff-writer");
    const std::string path = folder.path(std::string(s.name) + ".tif");
    const ResultImage image = fixtures::patternImage(s.width, s.height);
    scan::saveTiff(image, path);
    const tifftest::File f = tifftest::readTiff(path);
    EXPECT_TRUE(tifftest::isPyramidOf(f, image));
    EXPECT_EQ(f.pages.size(), s.pages);
    EXPECT_FALSE(f.bigTiff);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{std::string(s.name) + ".tif"});
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TiffPyramid,
    testing::Values(Size{"OnePixel", 1, 1, 1}, Size{"UnderOneTile", 200, 37, 1},
                    Size{"NarrowerThanAPyramid", 1023, 300, 1},
                    Size{"ExactTiles", 2048, 512, 3},  // 2048, 1024, 512 columns
                    Size{"OddSizes", 2051, 237, 3},    // 2051, 1026, 513 columns
                    Size{"OneRow", 4100, 1, 4},        // 4100, 2050, 1025, 513
                    Size{"PanelHeightWide", 9000, 237, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// Fed a band at a time as a run feeds it: bands not drawn in stay white, and the
// columns of a run that stopped early are written white by finish().
TEST(TiffWriter, BandsNotDrawnInAreWhite) {
    const fixtures::TempFolder folder("tiff-bands");
    const std::string path = folder.path("stopped.tif");
    const ResultImage image = fixtures::patternImage(1300, 20);
    ResultImage want(1300, 20);
    {
        scan::TiffWriter t(path, 1300, 20);
        // The first band drawn, the second left white, the rest never handed in.
        for (int32_t y = 0; y < 20; ++y) {
            std::copy_n(image.row(y), 256, t.band().row(y));
            std::copy_n(image.row(y), 256, want.row(y));
        }
        t.nextBand();
        t.nextBand();
        EXPECT_EQ(t.bandLeft(), 512);
        t.finish();
    }
    EXPECT_TRUE(tifftest::isPyramidOf(tifftest::readTiff(path), want));
}

TEST(TiffWriter, WhichSizesItTakesAndWhichAreBigTiff) {
    struct Case {
        const char* name;
        int64_t width;
        int64_t height;
        bool holds;
        bool big;
    } cases[] = {
        {"empty", 0, 237, false, false},
        {"no rows", 10, 0, false, false},
        {"one pixel", 1, 1, true, false},
        {"two hours at a 10-pixel slit, 1080p", 1'080'000, 1080, true, true},
        {"the same in panel mode", 1'080'000, 237, true, false},
        {"3 GiB of pixels and its pyramid", 1'048'576, 1024, true, true},
        {"the widest TIFF", 4'294'967'295, 1, true, true},
        {"wider than TIFF", 4'294'967'296, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scan::tiffCanHold(c.width, c.height), c.holds);
        if (c.holds) {
            EXPECT_EQ(scan::tiffNeedsBigTiff(c.width, c.height), c.big);
        }
    }
}

TEST(TiffWriter, AnEmptyResultIsRefusedBeforeAnyFileIsMade) {
    const fixtures::TempFolder folder("tiff-empty");
    for (const auto& [w, h] : {std::pair{0, 237}, std::pair{12, 0}}) {
        try {
            scan::saveTiff(ResultImage(w, h), folder.path("empty.tif"));
            ADD_FAILURE() << "saved";
        } catch (const EWriteError& e) {
            EXPECT_STREQ(e.what(), "An empty result cannot be saved as TIFF");
        }
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{});
}

}  // namespace
