// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A whole fixture video scanned by lumirack-scan, one column a strip from the
// decoded pictures: which fixture frame each strip shows, and whether the time
// axis marks it as a repeat.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/scan_run.h"
#include "support/bmp_fields.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"

namespace scantest {

struct ScannedStrip {
    int picture = -1;  // the fixture frame, -1 for none
    bool repeat = false;
    int frame = -1;  // the frame of the timeline its time axis names
};

// Scans `video` one column a strip at the picture's own size (of `height` rows),
// with `options` besides, and reads the image and the time axis back. Empty, with
// a test failure, when the scan fails.
inline std::vector<ScannedStrip> scanStrips(const std::string& video,
                                            const std::vector<std::string>& options, int height) {
    fixtures::TempFolder dir("scanned-strips");
    std::vector<std::string> args{"--quiet", "--native",    "-w",
                                  "1",       "--timecodes", dir.path("t.csv")};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {video, dir.path("s.bmp")});
    const Outcome r = scan(args);
    if (r.status != 0) {
        ADD_FAILURE() << "the scan of " << video << " fails: " << r.err;
        return {};
    }
    const std::string bmp = fixtures::readFile(dir.path("s.bmp"));
    std::istringstream csv(fixtures::readFile(dir.path("t.csv")));
    std::string row;
    std::getline(csv, row);  // the header
    std::vector<ScannedStrip> strips;
    for (int x = 0; std::getline(csv, row); ++x) {
        ScannedStrip s;
        s.frame = std::stoi(fixtures::csvField(row, 2));
        s.repeat = fixtures::csvField(row, 4) == "1";
        s.picture = fixtures::identifyBands([&](int band) {
            return fixtures::bmpPixel(bmp, x, (2 * band + 1) * height / (2 * fixtures::kBands));
        });
        strips.push_back(s);
    }
    EXPECT_EQ(int(fixtures::le32(bmp, 18)), int(strips.size())) << "one column a strip";
    return strips;
}

// Every frame of the timeline from frame 0.
inline std::vector<ScannedStrip> scanEveryFrame(const std::string& video, int height) {
    return scanStrips(video, {"--from", "0"}, height);
}

}  // namespace scantest
