// SPDX-License-Identifier: GPL-3.0-or-later
// lumirack-scan --slit-x A:B and --slit-y A:B: a slit that moves from A at the
// first strip to B at the last, linearly, rounded to the nearest pixel. Every strip
// is checked against FFmpeg's decode of the frame it names (the fixture's frames
// say which they are) at the position worked out here, and the time axis's CSV
// tells that position.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/scan_images.h"
#include "cli/scan_run.h"
#include "support/temp_folder.h"

namespace {

using scantest::decodeFrames;
using scantest::expectRefusedBeforeAnyStep;
using scantest::Image;
using scantest::lossless;
using scantest::Outcome;
using scantest::readWithMagick;
using scantest::RefusalCase;
using scantest::samePixels;
using scantest::scan;
using scantest::with;

constexpr int kW = 40, kH = 24, kFrames = 9;

struct MovingCase {
    const char* name;
    bool rows;
    int from;
    int to;
    int width;
    const char* reduce;  // nullptr: none
    const char* extension;
    std::vector<std::string> stretch;  // --from, --to, --strips
};

void PrintTo(const MovingCase& c, std::ostream* os) {
    *os << c.name;
}

// Where the slit stands at strip i of n: from A to B in equal steps, rounded to the
// nearest pixel (the distance from A rounded, halves away from A).
int positionAt(const MovingCase& c, int i, int n) {
    if (n <= 1) {
        return c.from;
    }
    return c.from + int(std::llround(double(c.to - c.from) * i / (n - 1)));
}

// The strips a run of frames `shown` makes with the slit at its place for each.
Image expected(const MovingCase& c, const std::vector<Image>& frames,
               const std::vector<int>& shown) {
    const int n = int(shown.size());
    const int step = c.reduce ? 1 : c.width;
    const int across = c.rows ? kW : kH;
    Image out{c.rows ? across : n * step, c.rows ? n * step : across, {}};
    out.pixels.assign(std::size_t(out.width) * out.height, 0);
    for (int i = 0; i < n; ++i) {
        const Image& f = frames[std::size_t(shown[std::size_t(i)])];
        const int p = positionAt(c, i, n);
        for (int a = 0; a < across; ++a) {
            std::vector<uint32_t> band;
            for (int k = 0; k < c.width; ++k) {
                band.push_back(c.rows ? f.at(a, p + k) : f.at(p + k, a));
            }
            for (int k = 0; k < step; ++k) {
                uint32_t v = band[std::size_t(k)];
                if (c.reduce) {
                    v = 0xFF000000u;
                    for (int shift : {16, 8, 0}) {
                        uint32_t best = std::string(c.reduce) == "min" ? 255 : 0;
                        for (uint32_t b : band) {
                            const uint32_t ch = (b >> shift) & 0xFF;
                            best = std::string(c.reduce) == "min" ? std::min(best, ch)
                                                                  : std::max(best, ch);
                        }
                        v |= best << shift;
                    }
                }
                const int along = i * step + k;
                out.pixels[c.rows ? std::size_t(along) * out.width + a
                                  : std::size_t(a) * out.width + along] = v;
            }
        }
    }
    return out;
}

class ScanMovingSlit : public testing::TestWithParam<MovingCase> {};

// Each strip is its frame's columns (rows) where the slit stands then, and the CSV's
// last column says where that is.
TEST_P(ScanMovingSlit, EachStripIsCutWhereTheSlitStands) {
    const MovingCase& c = GetParam();
    fixtures::TempFolder dir("moving");
    const std::string video = lossless(kW, kH, kFrames);
    std::vector<std::string> options = {"--quiet",
                                        "--native",
                                        "-w",
                                        std::to_string(c.width),
                                        c.rows ? "--slit-y" : "--slit-x",
                                        std::to_string(c.from) + ":" + std::to_string(c.to),
                                        "--timecodes",
                                        dir.path("t.csv")};
    if (c.reduce) {
        options = with(options, {"--reduce", c.reduce});
    }
    const std::string out = dir.path(std::string("m") + c.extension);
    const Outcome r = scan(with(with(options, c.stretch), {video, out}));
    ASSERT_EQ(r.status, 0) << r.err;

    std::istringstream csv(fixtures::readFile(dir.path("t.csv")));
    std::string row;
    std::getline(csv, row);
    EXPECT_EQ(row, "strip,position,frame,time,repeat,since_zero,slit");
    std::vector<int> shown;
    std::vector<int> slits;
    while (std::getline(csv, row)) {
        std::vector<std::string> fields;
        std::istringstream cells(row);
        for (std::string f; std::getline(cells, f, ',');) {
            fields.push_back(f);
        }
        ASSERT_EQ(fields.size(), 7u) << row;
        shown.push_back(std::stoi(fields[2]));
        slits.push_back(std::stoi(fields[6]));
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(slits.front(), c.from);
    EXPECT_EQ(slits.back(), c.to);
    for (std::size_t i = 0; i < slits.size(); ++i) {
        EXPECT_EQ(slits[i], positionAt(c, int(i), int(slits.size()))) << "strip " << i;
    }
    const std::vector<Image> frames = decodeFrames(video, kW, kH);
    ASSERT_EQ(int(frames.size()), kFrames);
    const Image got = readWithMagick(out);
    EXPECT_TRUE(samePixels(got, expected(c, frames, shown)));
    // The fixture's own frame number, read from the first column of every strip of a
    // vertical slit, is the frame the CSV names.
    if (!c.rows) {
        const int step = c.reduce ? 1 : c.width;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const int x = int(i) * step;
            EXPECT_EQ(fixtures::identifyBands([&](int band) {
                          return got.at(x, (2 * band + 1) * kH / (2 * fixtures::kBands));
                      }),
                      shown[i])
                << "strip " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Slits, ScanMovingSlit,
    testing::Values(
        MovingCase{"RightwardColumns", false, 2, 30, 3, nullptr, ".bmp", {}},
        MovingCase{"LeftwardColumns", false, 37, 0, 3, nullptr, ".png", {}},
        MovingCase{"ColumnsToTiff", false, 5, 33, 2, nullptr, ".tif", {}},
        MovingCase{"FoldedByMax", false, 0, 20, 6, "max", ".bmp", {}},
        MovingCase{"DownwardRows", true, 1, 20, 2, nullptr, ".bmp", {}},
        MovingCase{"UpwardRowsByMin", true, 22, 3, 2, "min", ".png", {}},
        MovingCase{"OverAStretch", false, 10, 3, 1, nullptr, ".bmp", {"--from", "2", "--to", "7"}},
        MovingCase{"OverSampledStrips", false, 0, 36, 4, nullptr, ".bmp", {"--strips", "4"}},
        MovingCase{"StandingStill", false, 9, 9, 3, nullptr, ".bmp", {}}),
    [](const testing::TestParamInfo<MovingCase>& i) { return std::string(i.param.name); });

class ScanMovingSlitRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(ScanMovingSlitRefusals, BeforeAnyStep) {
    expectRefusedBeforeAnyStep(GetParam(), lossless(kW, kH, kFrames), "moving-refused");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ScanMovingSlitRefusals,
    testing::Values(
        RefusalCase{"EndOutsideThePicture",
                    {"--native", "-w", "4", "--slit-x", "0:37"},
                    1,
                    "A strip of 4 columns from column 37 does not fit in the picture, whose "
                    "columns are 0 to 39."},
        RefusalCase{"StartOutsideThePicture",
                    {"--native", "-w", "2", "--slit-y", "-1:5"},
                    1,
                    "A strip of 2 rows from row -1 does not fit"},
        RefusalCase{"EndNotANumber", {"--native", "--slit-x", "3:x"}, 1, "x"},
        RefusalCase{"NoEnd",
                    {"--native", "--slit-x", "3:"},
                    2,
                    "option --slit-x moves a slit from A to B with A:B, not '3:'"},
        RefusalCase{"InAList",
                    {"--native", "--slit-x", "1,3:9"},
                    2,
                    "option --slit-x moves one slit (A:B), alone: '3:9' is one of 2"},
        RefusalCase{"InThePanel",
                    {"--slit-x", "3:9"},
                    2,
                    "--slit-x A:B needs --native: a moving slit is cut from the full-size "
                    "picture"}),
    [](const testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

}  // namespace
