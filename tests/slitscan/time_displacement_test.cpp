// SPDX-License-Identifier: GPL-3.0-or-later
// Time displacement's ring against made-up pictures, each one value throughout:
// which picture every line of a composed picture comes from.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "slitscan/time_displacement.h"

using lumirack::Displacement;
using lumirack::DisplacementRing;
using lumirack::PictureView;

namespace {

struct Case {
    const char* name;
    int width;
    int height;
    int depth;
    bool columns;
    bool reverse;
    int pictures;  // in the run, fewer than the depth asks for in some
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class DisplacementRingLines : public testing::TestWithParam<Case> {};

// Picture k is all of the opaque colour k (as every picture the run takes is
// opaque); line l of output t must be t - round(l * D / (L - 1)), the first picture
// before there was one.
TEST_P(DisplacementRingLines, ComeFromThePictureTheRuleNames) {
    const Case& c = GetParam();
    const Displacement d{c.depth, c.columns, c.reverse};
    DisplacementRing ring(d, c.width, c.height, lumirack::picturesKept(c.depth, c.pictures));
    const std::size_t size = std::size_t(c.width) * std::size_t(c.height);
    const int lines = c.columns ? c.width : c.height;
    // A stride wider than the picture: the pixels beyond each row are left alone.
    const int stride = c.width + 3;
    for (int t = 0; t < c.pictures; ++t) {
        const std::vector<uint32_t> picture(size, 0xFF000000u | uint32_t(t));
        ring.add(PictureView{c.width, c.height, picture.data()});
        std::vector<uint32_t> out(std::size_t(stride) * std::size_t(c.height), 0xDEADu);
        ring.compose(out.data(), stride);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < stride; ++x) {
                const uint32_t got = out[std::size_t(y) * std::size_t(stride) + std::size_t(x)];
                if (x >= c.width) {
                    ASSERT_EQ(got, 0xDEADu) << "beyond row " << y;
                    continue;
                }
                const int l = c.columns ? x : y;
                const int from = c.reverse ? lines - 1 - l : l;
                const int delay =
                    lines > 1 ? int(std::lround(double(from) * c.depth / (lines - 1))) : 0;
                ASSERT_EQ(got, 0xFF000000u | uint32_t(std::max(t - delay, 0)))
                    << "output " << t << ", pixel " << x << ", " << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplacementRingLines,
                         testing::Values(Case{"Rows", 7, 9, 4, false, false, 12},
                                         Case{"RowsHalvesRoundUp", 3, 5, 2, false, false, 6},
                                         Case{"Columns", 11, 3, 5, true, false, 14},
                                         Case{"RowsReversed", 4, 9, 4, false, true, 10},
                                         Case{"ColumnsReversed", 9, 2, 3, true, true, 8},
                                         Case{"DeeperThanTheRun", 5, 8, 100, false, false, 6},
                                         Case{"OneRow", 6, 1, 10, false, false, 4},
                                         Case{"DepthZero", 4, 4, 0, true, false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
