// SPDX-License-Identifier: GPL-3.0-or-later
// Keyframes that are no clean start: H.264's recovery points of intra refresh and
// I pictures of open groups, HEVC's CRA pictures. A strip of --strips or
// --keyframes shows the very frame its time axis names, with one reader and with
// several side by side: a seek or a reader that began decoding at such a keyframe
// showed grey pictures, or the last good one on show, under another frame's name.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/scan_run.h"
#include "scanned_strips.h"
#include "support/bmp_fields.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"

namespace {

using scantest::Outcome;
using scantest::scan;

// Wide enough that a refresh takes eleven pictures to sweep over the picture.
constexpr int kW = 320, kH = 240, kFrames = 120;

struct StartCase {
    const char* name;
    std::vector<std::string> encoder;
};

fixtures::VideoRecipe recipeOf(const StartCase& c) {
    return {std::string("clean-starts-") + c.name + ".mp4", kW, kH, kFrames, "25", c.encoder, ""};
}

struct RunCase {
    const char* name;
    std::vector<std::string> options;
};

struct Case {
    StartCase start;
    RunCase run;
};

std::vector<Case> cases() {
    const std::vector<StartCase> starts = {
        // Every keyframe but the first a recovery point whose picture heals over
        // the next few.
        {"h264_intra_refresh",
         {"-c:v", "libx264", "-crf", "10", "-pix_fmt", "yuv420p", "-x264-params",
          "keyint=12:intra-refresh=1"}},
        // Keyframes that are I pictures, no IDR, with B-frames shown before them
        // that refer to the group before.
        {"h264_open_groups",
         {"-c:v", "libx264", "-crf", "10", "-pix_fmt", "yuv420p", "-bf", "3", "-x264-params",
          "keyint=20:min-keyint=20:open-gop=1:scenecut=0"}},
        {"hevc_open_groups",
         {"-c:v", "libx265", "-crf", "10", "-pix_fmt", "yuv420p", "-x265-params",
          "keyint=20:min-keyint=20:open-gop=1:scenecut=0:log-level=error"}},
    };
    const std::vector<RunCase> runs = {
        {"strips_one_reader", {"--strips", "9", "--jobs", "1"}},
        {"strips_side_by_side", {"--strips", "9", "--jobs", "4"}},
        {"keyframes_one_reader", {"--strips", "9", "--keyframes", "--jobs", "1"}},
        {"keyframes_side_by_side", {"--strips", "9", "--keyframes", "--jobs", "4"}},
    };
    std::vector<Case> all;
    for (const StartCase& s : starts) {
        for (const RunCase& r : runs) {
            all.push_back({s, r});
        }
    }
    return all;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.start.name << " " << c.run.name;
}

class CleanStarts : public testing::TestWithParam<Case> {};

TEST_P(CleanStarts, EveryStripShowsTheFrameItsTimeAxisNames) {
    const Case& c = GetParam();
    const std::string video = fixtures::makeVideo(recipeOf(c.start));
    const std::vector<scantest::ScannedStrip> strips =
        scantest::scanStrips(video, c.run.options, kH);
    for (std::size_t x = 0; x < strips.size(); ++x) {
        EXPECT_EQ(strips[x].picture, strips[x].frame) << "strip " << x;
    }
    EXPECT_EQ(strips.size(), 9u);
}

INSTANTIATE_TEST_SUITE_P(Table, CleanStarts, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.start.name) + "_" + info.param.run.name;
                         });

}  // namespace
