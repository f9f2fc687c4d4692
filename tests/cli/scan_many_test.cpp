// SPDX-License-Identifier: GPL-3.0-or-later
// lumirack-scan over many videos: one after another into a folder, or spread over
// jobs by GNU parallel; either way each output is what a run of its own makes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "cli/scan_run.h"
#include "cli/scan_tool.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using scantest::Outcome;
using scantest::scan;

// Three videos of their own sizes and lengths, each in a folder of its own.
std::vector<std::string> videos() {
    std::vector<std::string> paths;
    int i = 0;
    // Each tuple gives the w, h and n passed to makeVideo after the name, and the running i names
    // the files many-0.avi, many-1.avi and many-2.avi. Their stems therefore differ, so the three
    // outputs never share a name in one folder.
    for (auto [w, h, n] :
         {std::tuple{320, 240, 12}, std::tuple{160, 120, 7}, std::tuple{200, 100, 9}}) {
        paths.push_back(fixtures::makeVideo({"many-" + std::to_string(i++) + ".avi",
                                             w,
                                             h,
                                             n,
                                             "25",
                                             {"-c:v", "ffv1", "-pix_fmt", "bgr0"},
                                             ""}));
    }
    return paths;
}

// Drops the folder and the last extension: /x/many-0.avi gives many-0. The tests expect the
// scanner to name each folder output after this stem plus the format's extension.
std::string stem(const std::string& path) {
    return fs::path(path).stem().string();
}

// What a run of its own writes for the video.
std::string single(const std::string& video, const std::vector<std::string>& options,
                   const std::string& ext) {
    // Each reference run gets a fresh folder, so it cannot clash with the folder the run under
    // test writes into. The file is read back before the folder goes out of scope.
    const fixtures::TempFolder dir("single");
    const std::string out = dir.path("single" + ext);
    std::vector<std::string> args = options;
    args.push_back(video);
    args.push_back(out);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions returning
    // void. If the run fails, the read below still happens and the comparison then fails too.
    EXPECT_EQ(scan(args).status, 0) << video;
    return fixtures::readFile(out);
}

TEST(ScanMany, EveryInputIntoTheFolderAFailedOneNamedAndPassedOver) {
    const std::vector<std::string> v = videos();
    // A path inside the fixture folder that is never created, used to make one of four inputs
    // fail.
    const std::string missing = fixtures::dir() + "/no-such-video.avi";
    // Each row is one output format: the scanner's options for it and the extension its folder
    // outputs are expected to carry.
    struct Row {
        std::vector<std::string> options;
        std::string ext;
    } rows[] = {{{"-w", "3"}, ".bmp"},
                {{"--native", "--png", "-w", "2"}, ".png"},
                {{"--tiff", "-w", "3"}, ".tif"}};
    for (const Row& row : rows) {
        // A new folder for every row, so entries() sees only that row's outputs.
        fixtures::TempFolder dir("many");
        std::vector<std::string> args = row.options;
        // The missing input sits second, between good ones, so the inputs after it show that the
        // run passes over a failure instead of stopping.
        for (const std::string& a : {v[0], missing, v[1], v[2]}) {
            args.push_back(a);
        }
        args.push_back("--output-dir");
        args.push_back(dir.path());
        const Outcome r = scan(args);
        // Status 1 although three of the four inputs succeeded: a single failure decides the exit
        // status.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("lumirack-scan: " + missing + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("1 of 4 inputs failed."), std::string::npos) << r.err;
        std::vector<std::string> names;
        for (const std::string& path : v) {
            names.push_back(stem(path) + row.ext);
        }
        // Sorted because entries() is compared as a whole vector, order included.
        std::sort(names.begin(), names.end());
        // ASSERT, since with a wrong set of files the byte comparisons below would say nothing
        // useful. Exactly one file per good input is expected, and none for the missing one.
        ASSERT_EQ(dir.entries(), names);
        for (const std::string& path : v) {
            EXPECT_EQ(fixtures::readFile(dir.path(stem(path) + row.ext)),
                      single(path, row.options, row.ext))
                << path;
        }
    }
}

TEST(ScanMany, AllDoneIsSuccessAndNoInputReplacesAnotherOnesOutput) {
    const std::vector<std::string> v = videos();
    fixtures::TempFolder dir("many-same");
    // The same name twice: the first output stays the first input's.
    const Outcome r = scan({"-q", v[1], v[1], "--output-dir", dir.path()});
    // Status 1 because the second v[1] is refused, even though the first one's output was written.
    EXPECT_EQ(r.status, 1);
    // The message names the refused input and the output path it would have taken.
    EXPECT_NE(r.err.find(v[1] + ": Its output " + dir.path(stem(v[1]) + ".bmp") +
                         " is that of an earlier input"),
              std::string::npos)
        << r.err;
    // Compared with a single run given no options, which writes BMP just as this folder run does
    // without a format option.
    EXPECT_EQ(fixtures::readFile(dir.path(stem(v[1]) + ".bmp")), single(v[1], {}, ".bmp"));
    // A second run into the now non-empty folder, with other names, succeeds: files already there
    // under other names do not make it fail.
    const Outcome good = scan({v[0], v[2], "--output-dir", dir.path()});
    EXPECT_EQ(good.status, 0) << good.err;
    // Success writes nothing to stderr even without -q.
    EXPECT_EQ(good.err, "");
    // Three files, in stem order many-0, many-1, many-2: v[1]'s from the first run and the two new
    // ones.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{stem(v[0]) + ".bmp", stem(v[1]) + ".bmp",
                                                       stem(v[2]) + ".bmp"}));
}

TEST(ScanMany, GnuParallelJobsWriteWhatSingleRunsWrite) {
    const std::vector<std::string> v = videos();
    fixtures::TempFolder dir("parallel");
    // GNU parallel replaces {} by each input path and {/.} by its base name without extension, so
    // every job writes dir/many-N.png. -j 3 runs up to three jobs at once, --halt now,fail=1 stops
    // everything at the first failing job, and --will-cite silences the citation notice.
    std::string cmd = "parallel --will-cite --halt now,fail=1 -j 3 " +
                      fixtures::quote(LUMIRACK_SCAN_BINARY) + " --quiet --native -w 2 {} " +
                      fixtures::quote(dir.path()) + "/{/.}.png :::";
    for (const std::string& path : v) {
        cmd.append(" ").append(fixtures::quote(path));
    }
    // Zero only if every job exited with 0.
    ASSERT_EQ(fixtures::run(cmd), 0) << cmd;
    for (const std::string& path : v) {
        // The reference drops --quiet and keeps the other options, so the test relies on --quiet
        // not changing the image.
        EXPECT_EQ(fixtures::readFile(dir.path(stem(path) + ".png")),
                  single(path, {"--native", "-w", "2"}, ".png"))
            << path;
    }
    // Nothing beyond one file per input.
    EXPECT_EQ(dir.entries().size(), v.size());
}

}  // namespace
