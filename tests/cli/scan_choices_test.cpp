// SPDX-License-Identifier: GPL-3.0-or-later
// lumirack-scan's choices of what to scan: a stretch of frames, the slit's column,
// and the time axis it writes beside the image; and that a choice outside the video
// or the picture writes nothing at all.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/scan_run.h"
#include "cli/scan_tool.h"
#include "support/bmp_fields.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using scantest::gaps;
using scantest::lossless;
using scantest::Outcome;
using scantest::scan;

// Seconds at 25 frames per second, three decimals, without floating point.
std::string at25(int frame) {
    const int ms = frame * 40;
    char text[32];
    std::snprintf(text, sizeof text, "%d.%03d", ms / 1000, ms % 1000);
    return text;
}

// The CSV expected for strips showing `frames` of the gaps video with slit width w.
// A stretch's first strip repeats the picture of the frame before it, as it does in
// a run from the start (`frameBefore`); the window's run has no strip before its
// first.
std::string expectedCsv(const std::vector<int>& frames, int w, bool frameBefore) {
    std::string csv = "strip,position,frame,time,repeat,since_zero\n";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const int f = frames[i];
        const int before = i > 0 ? frames[i - 1] : frameBefore && f > 0 ? f - 1 : -1;
        const bool repeat = before >= 0 && f - f % 5 == before - before % 5;
        csv += std::to_string(i) + "," + std::to_string(int(i) * w) + "," + std::to_string(f) +
               "," + at25(f) + "," + (repeat ? "1" : "0") + "," + at25(f) + "\n";
    }
    return csv;
}

TEST(ScanTimecodes, OneRowPerStripWithItsFrameTimeAndRepeats) {
    fixtures::TempFolder dir("timecodes");
    const std::string video = gaps();
    // The window's run: a step before each strip, the last frame twice at the end.
    std::vector<int> all;
    for (int i = 1; i <= 26; ++i) {
        all.push_back(std::min(i, 25));
    }
    // A stretch: its own frames, the first one without a step. Frame 3 is an empty
    // chunk, showing frame 0's picture again: a repeat, as in a run from frame 0.
    std::vector<int> stretch;
    for (int f = 3; f <= 11; ++f) {
        stretch.push_back(f);
    }
    struct Row {
        std::vector<std::string> options;
        int width;
        std::vector<int> frames;
        bool stretch;
    } rows[] = {
        {{"-w", "3"}, 3, all, false},
        {{"--native", "-w", "2", "--from", "3", "--to", "11"}, 2, stretch, true},
        {{"-w", "1", "--from=3", "--to=11"}, 1, stretch, true},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.options;
        for (const std::string& a :
             {std::string("--timecodes"), dir.path("t.csv"), video, dir.path("t.bmp")}) {
            args.push_back(a);
        }
        const Outcome r = scan(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fixtures::readFile(dir.path("t.csv")),
                  expectedCsv(row.frames, row.width, row.stretch));
    }
    // Nothing left beside the files but them.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"t.bmp", "t.csv"}));
}

TEST(ScanTimecodes, AFailedWriteIsReported) {
    fixtures::TempFolder dir("timecodes-fail");
    const std::string csv = dir.path("no-such-folder/t.csv");
    const Outcome r = scan({"--timecodes", csv, gaps(), dir.path("t.bmp")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot create file " + csv + ": No such file or directory."),
              std::string::npos)
        << r.err;
}

// The image and its time axis are put in place together: a failure of either
// leaves neither new file, and the files there before as they were.
TEST(ScanTimecodes, AFailureOfEitherLeavesNeitherNewFile) {
    struct Row {
        const char* what;
        std::string image;  // names in the folder, or a device's path
        std::string csv;
        std::string err;  // a part of standard error
    } rows[] = {
        {"the CSV's folder is missing", "t.bmp", "none/t.csv", "Cannot create file "},
        {"the CSV on a full device", "t.bmp", "/dev/full", "Stream write error."},
        {"the image on a full device", "/dev/full", "t.csv", "Stream write error."},
        {"to TIFF, the CSV's folder is missing", "t.tif", "none/t.csv", "Cannot create file "},
        {"to TIFF, the CSV on a full device", "t.tif", "/dev/full", "Stream write error."},
    };
    for (const bool earlier : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (earlier ? ", files there before" : ""));
            fixtures::TempFolder dir("timecodes-both");
            const auto place = [&dir](const std::string& name) {
                return name[0] == '/' ? name : dir.path(name);
            };
            // The image there before: the run's own name, or for a device a BMP beside.
            const std::string earlierImage = row.image[0] == '/' ? "t.bmp" : row.image;
            if (earlier) {
                std::ofstream(dir.path(earlierImage)) << "earlier image";
                std::ofstream(dir.path("t.csv")) << "earlier csv";
            }
            const std::vector<std::string> before = dir.entries();
            const Outcome r = scan({"--timecodes", place(row.csv), gaps(), place(row.image)});
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
            EXPECT_EQ(dir.entries(), before);
            if (earlier) {
                EXPECT_EQ(fixtures::readFile(dir.path(earlierImage)), "earlier image");
                EXPECT_EQ(fixtures::readFile(dir.path("t.csv")), "earlier csv");
            }
        }
    }
}

TEST(ScanChoices, StretchAndSlitColumnPickFramesAndColumns) {
    fixtures::TempFolder dir("choices");
    struct Row {
        std::vector<std::string> options;
        std::string video;
        int w, h;    // the picture the strips come from (the panel for a panel-sized video)
        int width;   // slit width
        int column;  // first source column
        std::vector<int> frames;
    } rows[] = {
        {{"--native", "-w", "3", "--from", "2", "--to", "5", "--slit-x", "0"},
         lossless(640, 360, 8),
         640,
         360,
         3,
         0,
         {2, 3, 4, 5}},
        {{"--native", "-w", "4", "--slit-x", "636"},
         lossless(640, 360, 8),
         640,
         360,
         4,
         636,
         {0, 1, 2, 3, 4, 5, 6, 7}},
        {{"-w", "2", "--from", "0", "--to", " 0", "--slit-x", "$A"},
         lossless(320, 240, 12),
         320,
         240,
         2,
         10,
         {0}},
        {{"-w", "5", "--to", "x2", "--slit-x", "315"},
         lossless(320, 240, 12),
         320,
         240,
         5,
         315,
         {0, 1, 2}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.options;
        args.push_back(row.video);
        args.push_back(dir.path("c.bmp"));
        const Outcome r = scan(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string b = fixtures::readFile(dir.path("c.bmp"));
        const int rows = row.h == 240 ? 237 : row.h;
        ASSERT_EQ(fixtures::le32(b, 18), uint32_t(row.width * int(row.frames.size())));
        ASSERT_EQ(fixtures::le32(b, 22), uint32_t(rows));
        for (std::size_t band = 0; band < row.frames.size(); ++band) {
            for (int y = 0; y < rows; y += 5) {
                for (int c = 0; c < row.width; ++c) {
                    ASSERT_EQ(
                        fixtures::bmpPixel(b, int(band) * row.width + c, y),
                        fixtures::framePixel(row.frames[band], row.column + c, y, row.w, row.h))
                        << args[0] << " band " << band << " column " << c << " row " << y;
                }
            }
        }
    }
}

TEST(ScanChoices, OutsideTheVideoOrThePictureWritesNothing) {
    fixtures::TempFolder dir("choices-fail");
    const std::string panelSized = lossless(320, 240, 12);
    const std::string wide = lossless(640, 360, 8);
    struct Row {
        std::vector<std::string> options;
        std::string video;
        std::string err;  // a part of standard error
    } rows[] = {
        {{"--from", "12"}, panelSized, "Frame 12 is outside the video, which has frames 0 to 11."},
        {{"--to", "-1"}, panelSized, "Frame -1 is outside the video"},
        {{"--from", "5", "--to", "4"},
         panelSized,
         "The last frame (4) comes before the first (5)."},
        {{"--native", "--to", "8"}, wide, "Frame 8 is outside the video, which has frames 0 to 7."},
        {{"--slit-x", "320", "-w", "1"},
         panelSized,
         "does not fit in the picture, whose columns are 0 to 319."},
        {{"--slit-x", "317", "-w", "4"}, panelSized, "A strip of 4 columns from column 317"},
        {{"--slit-x", "-1"}, panelSized, "from column -1 does not fit"},
        {{"--native", "--slit-x", "631"}, wide, "whose columns are 0 to 639."},
        {{"--from", "abc"}, panelSized, "'abc' is not a valid integer value."},
        {{"--slit-x", "1 "}, panelSized, "'1 ' is not a valid integer value."},
        {{"--to", ""}, panelSized, "'' is not a valid integer value."},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.options;
        for (const std::string& a :
             {std::string("--timecodes"), dir.path("f.csv"), row.video, dir.path("f.bmp")}) {
            args.push_back(a);
        }
        const Outcome r = scan(args);
        EXPECT_EQ(r.status, 1) << row.err;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << row.err;
    }
}

}  // namespace
