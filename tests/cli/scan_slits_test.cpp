// SPDX-License-Identifier: GPL-3.0-or-later
// lumirack-scan's slit geometry: horizontal slits whose rows are stacked so that
// time runs down the image, several slit positions from one pass (each image what
// a run at that position alone writes), and the positions it refuses before any
// step, writing nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/scan_run.h"
#include "cli/scan_tool.h"
#include "support/bmp_fields.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/rotated.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using fixtures::bmpPixel;
using fixtures::le32;
using fixtures::readFile;
using scantest::lossless;
using scantest::Outcome;
using scantest::scan;

// Returns a copy of `args` with `more` appended; `args` is taken by value, so the caller's option
// list stays as it was and each call builds a fresh command line.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// One --slit-y case: the options passed, the fixture to scan, and what each strip of the result
// should hold.
struct RowsCase {
    const char* name;
    std::vector<std::string> options;
    int w, h;  // the fixture, whose picture is the panel's or (with --native) its own
    // Rows per strip, which must agree with the -w in `options`; the image is `width` times the
    // number of frames tall.
    int width;
    int row;  // the slit's first row
    // The fixture frame that strip i shows, in order; its size is the strip count, so the first
    // case expects 3 x 12 = 36 rows.
    std::vector<int> frames;
};

void PrintTo(const RowsCase& c, std::ostream* os) {
    *os << c.name;
}

// Parameterised over RowsCase, printed by its name through PrintTo.
class ScanSlitY : public testing::TestWithParam<RowsCase> {};

// Strip i holds rows row .. row + w - 1 of frame i's picture, all its columns, as
// rows i x w .. of the image; the CSV gives each strip's first row.
TEST_P(ScanSlitY, RowsOfEachFrameAreStackedTopToBottom) {
    const RowsCase& c = GetParam();
    fixtures::TempFolder dir("slit-y");
    // 320-wide fixtures are made with 12 frames, the others with 8, matching the lengths of the
    // cases' frame lists.
    const std::string video = lossless(c.w, c.h, c.w == 320 ? 12 : 8);
    const Outcome r =
        scan(with(c.options, {"--timecodes", dir.path("t.csv"), video, dir.path("y.bmp")}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string b = readFile(dir.path("y.bmp"));
    const int n = int(c.frames.size());
    // Offsets 18 and 22 of a BMP header hold its width and height: every column of the picture is
    // kept, and the strips stack up to width x n rows.
    ASSERT_EQ(le32(b, 18), uint32_t(c.w));
    ASSERT_EQ(le32(b, 22), uint32_t(c.width * n));
    for (int strip = 0; strip < n; ++strip) {
        for (int r = 0; r < c.width; ++r) {
            // Every third column is sampled, which still catches a column offset while keeping the
            // pixel loop short.
            for (int x = 0; x < c.w; x += 3) {
                // Image row strip x width + r must be frame row row + r; in
                // PanelRowsBelowTheWindowsStrips, strip 1 row 1 is image row 3 and row 239 of
                // frame 5.
                ASSERT_EQ(bmpPixel(b, x, strip * c.width + r),
                          fixtures::framePixel(c.frames[strip], x, c.row + r, c.w, c.h))
                    << "strip " << strip << " row " << r << " column " << x;
            }
        }
    }
    // The first CSV line is the header; each later line is checked on its first two fields only.
    std::istringstream csv(readFile(dir.path("t.csv")));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "strip,position,frame,time,repeat,since_zero");
    // The substring ends at the second comma; with -w 2, strip 2 must read "2,4", its position
    // being its first row in the image.
    for (int strip = 0; std::getline(csv, line); ++strip) {
        EXPECT_EQ(line.substr(0, line.find(',', line.find(',') + 1)),
                  std::to_string(strip) + "," + std::to_string(strip * c.width));
    }
}

// The cases cover the panel and native pictures, rows at the top and against the bottom edge, a
// --from/--to range, and the "=" and "$" spellings of a row.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ScanSlitY,
    testing::Values(RowsCase{"PanelRowsAtTheTop",
                             {"-w", "3", "--slit-y", "0"},
                             320,
                             240,
                             3,
                             0,
                             {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11}},
                    RowsCase{"PanelRowsBelowTheWindowsStrips",
                             {"-w", "2", "--slit-y", "238", "--from", "4", "--to", "6"},
                             320,
                             240,
                             2,
                             238,
                             {4, 5, 6}},
                    RowsCase{"NativeRowsAtTheBottom",
                             {"--native", "-w", "4", "--slit-y", "356"},
                             640,
                             360,
                             4,
                             356,
                             {1, 2, 3, 4, 5, 6, 7, 7}},
                    RowsCase{"NativeStretchOfOneRow",
                             {"--native", "-w", "1", "--slit-y=$B4", "--from", "2", "--to", "5"},
                             640,
                             360,
                             1,
                             180,
                             {2, 3, 4, 5}}),
    [](const testing::TestParamInfo<RowsCase>& info) { return std::string(info.param.name); });

// A turned video's rows are those of its upright picture: across the middle of a
// picture turned by a quarter, a row reads the frame's bands.
TEST(ScanSlitYTurned, RowsOfTheUprightPicture) {
    // Both quarter turns are scanned with the panel picture and with the native one.
    for (const int degrees : {90, 270}) {
        for (const bool native : {false, true}) {
            SCOPED_TRACE(std::to_string(degrees) +
                         (native ? " degrees, native" : " degrees, panel"));
            fixtures::TempFolder dir("slit-y-turned");
            // Upright 240 x 320; in the panel 180 x 240 from column 70.
            const int width = native ? 240 : 180;
            const int left = native ? 0 : 70;
            // The middle row of the upright picture: 160 of its 320 rows natively, 120 of the 240
            // panel rows.
            const std::string row = native ? "160" : "120";
            std::vector<std::string> args = {"-w", "2", "--slit-y", row};
            if (native) {
                args.push_back("--native");
            }
            const Outcome r = scan(with(args, {fixtures::rotatedMp4(degrees), dir.path("t.bmp")}));
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string b = readFile(dir.path("t.bmp"));
            // The native result is as wide as the upright picture, 240; the panel result is 320.
            // Ten strips of 2 rows give a height of 20.
            const int across = native ? 240 : 320;
            ASSERT_EQ(le32(b, 18), uint32_t(across));
            ASSERT_EQ(le32(b, 22), 2u * 10);
            for (int strip = 0; strip < 10; ++strip) {
                // Only the top row of each strip is read back and handed to identifyTurned as a
                // one-row picture.
                std::vector<uint32_t> line(static_cast<std::size_t>(across));
                for (int x = 0; x < across; ++x) {
                    line[std::size_t(x)] = bmpPixel(b, x, strip * 2);
                }
                // The native scan expects strip i to show frame i; the panel scan expects frame i
                // + 1, held at 9 for the last strip.
                EXPECT_EQ(fixtures::identifyTurned(line.data(), across, left, 0, width, 1, degrees),
                          native ? strip : std::min(strip + 1, 9))
                    << "strip " << strip;
            }
        }
    }
}

// One multi-position case: the slit option and its list are kept apart so the same options can be
// rerun with each position alone.
struct SeveralCase {
    const char* name;
    std::vector<std::string> options;  // without the slit option
    std::string slit;                  // --slit-x or --slit-y
    std::vector<std::string> positions;
    std::string ext;
    // When true the images go to --output-dir and are named after the video's stem; otherwise
    // after the OUTPUT stem "race". Either way "-" and the position follow.
    bool folder;  // --output-dir instead of OUTPUT
};

void PrintTo(const SeveralCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanSeveralSlits : public testing::TestWithParam<SeveralCase> {};

// One pass, one image per position, each named after it and byte for byte what a
// run at that position alone writes; the time axis is the run's, once.
TEST_P(ScanSeveralSlits, EachImageIsASingleRunsAtItsPosition) {
    const SeveralCase& c = GetParam();
    const std::string video = lossless(640, 360, 8);
    const std::string stem = fs::path(video).stem().string();
    fixtures::TempFolder dir("several");
    // The positions are joined with commas into one --slit-x or --slit-y value.
    std::string list;
    for (const std::string& p : c.positions) {
        if (!list.empty()) {
            list += ',';
        }
        list += p;
    }
    std::vector<std::string> args =
        with(c.options, {c.slit, list, "--timecodes", dir.path("t.csv"), video});
    args = with(args, c.folder ? std::vector<std::string>{"--output-dir", dir.path()}
                               : std::vector<std::string>{dir.path("race" + c.ext)});
    const Outcome r = scan(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names = {"t.csv"};
    fixtures::TempFolder single("several-single");
    for (const std::string& p : c.positions) {
        // The file name uses the position's decimal value; a leading '$' is parsed as base 16, so
        // "$10" names the file with "-16".
        const std::string n = std::to_string(
            std::stoi(p.substr(p[0] == '$' ? 1 : 0), nullptr, p[0] == '$' ? 16 : 10));
        const std::string name = (c.folder ? stem : "race") + "-" + n + c.ext;
        names.push_back(name);
        // The single run writes to the same two paths each time; each image is compared before the
        // next run replaces them.
        const Outcome alone = scan(with(c.options, {c.slit, p, "--timecodes", single.path("t.csv"),
                                                    video, single.path("alone" + c.ext)}));
        ASSERT_EQ(alone.status, 0) << alone.err;
        // Compared with == rather than EXPECT_EQ so that a mismatch does not print two whole image
        // files.
        EXPECT_TRUE(readFile(dir.path(name)) == readFile(single.path("alone" + c.ext))) << name;
        // The multi-position run writes a single CSV, which must equal each single run's, showing
        // the time axis does not depend on the position.
        EXPECT_EQ(readFile(dir.path("t.csv")), readFile(single.path("t.csv")));
    }
    // Sorted so the expected list can be compared with the folder listing: exactly one image per
    // position plus t.csv, nothing else.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.entries(), names);
}

// Positions reach the picture's last pixels: 315 with -w 5 ends at column 319 of 320, 637 with -w
// 3 at 639 of 640, and 358 with -w 2 at row 359 of 360.
INSTANTIATE_TEST_SUITE_P(
    Positions, ScanSeveralSlits,
    testing::Values(
        SeveralCase{"PanelColumns", {"-w", "5"}, "--slit-x", {"0", "100", "315"}, ".bmp", false},
        SeveralCase{"NativeColumnsAsPng",
                    {"--native", "-w", "3", "--from", "1", "--to", "6"},
                    "--slit-x",
                    {"637", "0", "$10"},
                    ".png",
                    false},
        SeveralCase{"NativeColumnsAsTiff",
                    {"--native", "-w", "90"},
                    "--slit-x",
                    {"550", "0", "300"},
                    ".tif",
                    false},
        SeveralCase{"PanelColumnsAsTiffIntoAFolder",
                    {"-w", "5", "--tiff"},
                    "--slit-x",
                    {"315", "1"},
                    ".tif",
                    true},
        SeveralCase{"NativeRows", {"--native", "-w", "2"}, "--slit-y", {"0", "358"}, ".bmp", false},
        SeveralCase{"PanelRowsIntoAFolder",
                    {"-w", "4", "--png", "--time-scale"},
                    "--slit-y",
                    {"7", "236"},
                    ".png",
                    true}),
    [](const testing::TestParamInfo<SeveralCase>& info) { return std::string(info.param.name); });

// Refused before any step: nothing at all is written, and the message names the
// value. A list that cannot be read is wrong usage; a position the picture does
// not hold, or a time scale the result is too short for, fails as a column outside
// the picture always has.
TEST(ScanSlitChoices, RefusedPositionsWriteNothing) {
    const std::string panelSized = lossless(320, 240, 12);
    const std::string wide = lossless(640, 360, 8);
    // Builds "0,1,...,64", 65 entries, one more than the 64 the message says are taken.
    std::string many;
    for (int i = 0; i <= 64; ++i) {
        if (i > 0) {
            many += ',';
        }
        many += std::to_string(i);
    }
    struct Row {
        const char* what;
        std::vector<std::string> options;
        std::string video;
        // 2 for a command line that cannot be read, 1 for a choice the picture or the result
        // cannot hold.
        int status;
        std::string err;  // a part of standard error
    } rows[] = {
        {"both directions",
         {"--slit-x", "1", "--slit-y", "2"},
         panelSized,
         2,
         "--slit-x and --slit-y cannot be used together"},
        {"an empty entry",
         {"--slit-x", "10,,20"},
         panelSized,
         2,
         "option --slit-x has an empty entry in '10,,20'"},
        {"an empty end", {"--slit-y", "10,"}, panelSized, 2, "has an empty entry in '10,'"},
        {"a repeat",
         {"--slit-y", "5,9,5"},
         panelSized,
         2,
         "option --slit-y names position 5 twice ('5' and '5')"},
        {"a repeat written otherwise",
         {"--slit-x", "16,$10"},
         panelSized,
         2,
         "names position 16 twice ('16' and '$10')"},
        {"65 positions",
         {"--slit-x", many},
         panelSized,
         2,
         "option --slit-x names 65 positions, at most 64 are taken"},
        {"a row below the panel",
         {"--slit-y", "240", "-w", "1"},
         panelSized,
         1,
         "A strip of 1 rows from row 240 does not fit in the picture, whose rows are 0 to 239."},
        {"rows past the picture",
         {"--native", "--slit-y", "0,355", "-w", "6"},
         wide,
         1,
         "A strip of 6 rows from row 355 does not fit in the picture, whose rows are 0 to 359."},
        {"one column of a list outside",
         {"--slit-x", "0,400"},
         panelSized,
         1,
         "A strip of 10 columns from column 400 does not fit"},
        {"a negative row", {"--slit-y", "-1"}, panelSized, 1, "from row -1 does not fit"},
        {"one column of a list outside, to TIFF",
         {"--tiff", "--slit-x", "0,400"},
         panelSized,
         1,
         "A strip of 10 columns from column 400 does not fit"},
        {"rows to TIFF",
         {"--tiff", "--slit-y", "9"},
         panelSized,
         2,
         "--slit-y cannot be written to a TIFF file (--tiff, or an OUTPUT ending in .tif or "
         ".tiff)"},
        {"not a number in a list",
         {"--slit-y", "1,two"},
         panelSized,
         1,
         "'two' is not a valid integer value."},
        {"a time scale on 4 pixels",
         {"--time-scale", "-w", "1", "--from", "0", "--to", "3"},
         panelSized,
         1,
         "A time scale needs a result at least"},
        {"a time scale on rows of 2 strips",
         {"--time-scale", "--slit-y", "9", "-w", "1", "--from", "0", "--to", "1"},
         panelSized,
         1,
         "2 strips of 1 make 2."},
        {"a time scale to TIFF",
         {"--time-scale", "--tiff"},
         panelSized,
         2,
         "--time-scale cannot be written to a TIFF file (--tiff, or an OUTPUT ending in .tif "
         "or .tiff)"},
    };
    // Each row gets its own empty folder and asks for a CSV and an image; the folder must stay
    // empty, so a refusal may not leave even the time axis behind.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fixtures::TempFolder dir("slit-refused");
        const Outcome r = scan(
            with(row.options, {"--timecodes", dir.path("f.csv"), row.video, dir.path("f.bmp")}));
        EXPECT_EQ(r.status, row.status);
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        // An empty listing also shows that nothing was created and then removed under another
        // name.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    }
}

}  // namespace
