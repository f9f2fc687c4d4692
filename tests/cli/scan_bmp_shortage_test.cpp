// SPDX-License-Identifier: GPL-3.0-or-later
// The scanner's BMP written as the strips arrive, when the disk cannot hold it.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/scan_run.h"
#include "support/faults.h"
#include "support/files.h"
#include "support/temp_folder.h"

using fixtures::FileSizeLimit;
using fixtures::readFile;
using fixtures::SmallFileSystem;

namespace {

// The scanner's own run: a BMP that cannot be had fails before its first step, with
// the image and its timecodes there before left as they were and nothing beside.
struct Shortage {
    const char* name;
    bool fileSystem;  // a small file system, else a file size limit
};

void PrintTo(const Shortage& s, std::ostream* os) {
    *os << s.name;
}

class ScanBmpShortage : public testing::TestWithParam<Shortage> {};

TEST_P(ScanBmpShortage, FailsBeforeTheFirstStepAndKeepsTheEarlierFiles) {
    const std::string video = scantest::gaps();  // before any limit: FFmpeg makes it
    const fixtures::TempFolder folder("scan-bmp-shortage");
    std::string dir = folder.path();
    std::unique_ptr<SmallFileSystem> fs;
    std::unique_ptr<FileSizeLimit> limit;
    // The result is 26 strips of 10 x 237: 246,534 bytes.
    if (GetParam().fileSystem) {
        dir = folder.path("small");
        fs = std::make_unique<SmallFileSystem>(dir, 128 << 10);
        if (!fs->mounted()) {
            GTEST_SKIP() << "this process may not mount a file system";
        }
    }
    std::ofstream(dir + "/t.bmp") << "earlier image";
    std::ofstream(dir + "/t.csv") << "earlier csv";
    if (!GetParam().fileSystem) {
        limit = std::make_unique<FileSizeLimit>(128 << 10);
        ASSERT_TRUE(limit->ok());
    }
    const scantest::Outcome r =
        scantest::scan({"--timecodes", dir + "/t.csv", video, dir + "/t.bmp"}, true);
    limit.reset();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Stream write error."), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("frames"), std::string::npos) << "a step was taken: " << r.err;
    EXPECT_EQ(readFile(dir + "/t.bmp"), "earlier image");
    EXPECT_EQ(readFile(dir + "/t.csv"), "earlier csv");
    EXPECT_EQ(folder.entries(GetParam().fileSystem ? "small" : ""),
              (std::vector<std::string>{"t.bmp", "t.csv"}));
}

INSTANTIATE_TEST_SUITE_P(Shortages, ScanBmpShortage,
                         testing::Values(Shortage{"FileSizeLimit", false},
                                         Shortage{"SmallFileSystem", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
