// SPDX-License-Identifier: GPL-3.0-or-later
// What lumirack-scan refuses before its first step, and how it says so: an output
// that is one of its inputs, a result with no pixels, a target the user may not
// write; wrong usage in two lines; every failure to create a file with the
// system's reason.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/scan_run.h"
#include "support/command.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using fixtures::readFile;
using scantest::lossless;
using scantest::Outcome;
using scantest::scan;

// The arguments of a scan whose output is, by some name, its own input: the video
// is copied into the folder as v.avi (and, for a batch, as clip.bmp), so that a
// failure costs only the copy.
struct OverInput {
    const char* name;
    // Makes what the case needs in `dir` and returns the scan's arguments.
    std::vector<std::string> (*arguments)(const fixtures::TempFolder& dir);
    std::string refused;  // the output named in the message, relative to dir
    std::string input;    // the input named in the message, relative to dir
    bool batch = false;
};

void PrintTo(const OverInput& c, std::ostream* os) {
    *os << c.name;
}

class OutputOverInput : public testing::TestWithParam<OverInput> {};

TEST_P(OutputOverInput, IsRefusedBeforeAnyStepAndTheVideoStaysWhole) {
    const OverInput& c = GetParam();
    const fixtures::TempFolder dir("over-input");
    fs::copy_file(lossless(320, 240, 12), dir.path("v.avi"));
    const std::string video = readFile(dir.path("v.avi"));
    const std::vector<std::string> args = c.arguments(dir);
    const std::vector<std::string> before = dir.entries();

    const Outcome r = scan(args);
    EXPECT_EQ(r.status, 1);
    // A batch names the input that failed first.
    const std::string which = c.batch ? dir.path(c.input) + ": " : "";
    EXPECT_EQ(r.err, "lumirack-scan: " + which + "Cannot create file " + dir.path(c.refused) +
                         ": it is the input " + dir.path(c.input) + ".\n");
    EXPECT_EQ(dir.entries(), before) << "nothing new, nothing left";
    for (const std::string& name : before) {
        if (fs::is_regular_file(dir.path(name))) {
            EXPECT_TRUE(readFile(dir.path(name)) == video) << name << " is no longer the video";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, OutputOverInput,
    testing::Values(
        OverInput{"ByItsOwnName",
                  [](const fixtures::TempFolder& d) {
                      return std::vector<std::string>{d.path("v.avi"), d.path("v.avi")};
                  },
                  "v.avi", "v.avi"},
        OverInput{"ByAnotherSpelling",
                  [](const fixtures::TempFolder& d) {
                      return std::vector<std::string>{d.path("v.avi"), d.path("./v.avi")};
                  },
                  "./v.avi", "v.avi"},
        OverInput{"ThroughASymbolicLink",
                  [](const fixtures::TempFolder& d) {
                      fs::create_symlink("v.avi", d.path("l.bmp"));
                      return std::vector<std::string>{d.path("v.avi"), d.path("l.bmp")};
                  },
                  "l.bmp", "v.avi"},
        OverInput{"ThroughAHardLink",
                  [](const fixtures::TempFolder& d) {
                      fs::create_hard_link(d.path("v.avi"), d.path("h.bmp"));
                      return std::vector<std::string>{d.path("v.avi"), d.path("h.bmp")};
                  },
                  "h.bmp", "v.avi"},
        OverInput{"AsTheTimeAxis",
                  [](const fixtures::TempFolder& d) {
                      return std::vector<std::string>{"--timecodes", d.path("v.avi"),
                                                      d.path("v.avi"), d.path("other.bmp")};
                  },
                  "v.avi", "v.avi"},
        OverInput{"AsOneSlitsImage",
                  [](const fixtures::TempFolder& d) {
                      fs::create_symlink("v.avi", d.path("s-20.bmp"));
                      return std::vector<std::string>{"--slit-x", "10,20", d.path("v.avi"),
                                                      d.path("s.bmp")};
                  },
                  "s-20.bmp", "v.avi"},
        OverInput{
            "BatchIntoTheInputsOwnFolder",
            [](const fixtures::TempFolder& d) {
                fs::rename(d.path("v.avi"), d.path("clip.bmp"));
                fs::copy_file(d.path("clip.bmp"), d.path("v.avi"));
                return std::vector<std::string>{d.path("clip.bmp"), "--output-dir", d.path("")};
            },
            "clip.bmp", "clip.bmp", true}),
    [](const testing::TestParamInfo<OverInput>& info) { return std::string(info.param.name); });

// A wrong command line gets what is wrong and where to read more, not the whole
// help; without any argument the program shows what it takes.
TEST(ScanUsage, AWrongCommandLineGetsTwoLines) {
    const std::string video = lossless(320, 240, 12);
    struct Row {
        std::vector<std::string> args;
        std::string first;
    } rows[] = {
        {{"--bogus", video, "x.bmp"}, "unknown option --bogus"},
        {{"--width"}, "option --width needs a value"},
        {{video, "x.bmp", "extra"}, "too many arguments"},
    };
    for (const Row& row : rows) {
        const Outcome r = scan(row.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "lumirack-scan: " + row.first +
                             "\nTry 'lumirack-scan --help' for more information.\n");
        EXPECT_EQ(r.out, "");
    }
    const Outcome bare = scan({});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.err.rfind("Usage: lumirack-scan", 0), 0u) << bare.err;
    EXPECT_FALSE(fs::exists("x.bmp"));
}

// A result without pixels is no picture: a failure with its reason, no 0-byte file.
TEST(ScanEmptyResult, IsAFailureAndWritesNothing) {
    const std::string video = lossless(320, 240, 12);
    const std::string tone = scantest::tone();
    struct Row {
        const char* what;
        std::vector<std::string> options;
        std::string input;
        const char* output;
        std::string message;
    } rows[] = {
        {"a strip of width 0 to BMP",
         {"-w", "0"},
         video,
         "e.bmp",
         "The result would be empty (0 x 237 pixels: a strip of width 0), so no file is written."},
        {"a strip of width 0 to PNG",
         {"-w", "0"},
         video,
         "e.png",
         "The result would be empty (0 x 237 pixels: a strip of width 0), so no file is written."},
        {"rows of width 0",
         {"-w", "0", "--slit-y", "5"},
         video,
         "e.bmp",
         "The result would be empty (320 x 0 pixels: a strip of width 0), so no file is written."},
        {"a sound-only file at full size",
         {"--native"},
         tone,
         "e.bmp",
         "The result would be empty (100 x 0 pixels: the file has no pictures), so no file is "
         "written."},
        // A position chosen in a file without pictures is no position beyond them: the
        // same words, whichever way the slit lies.
        {"a column chosen in a sound-only file",
         {"--native", "--slit-x", "3"},
         tone,
         "e.bmp",
         "The result would be empty (100 x 0 pixels: the file has no pictures), so no file is "
         "written."},
        {"a row chosen in a sound-only file",
         {"--native", "--slit-y", "120"},
         tone,
         "e.bmp",
         "The result would be empty (0 x 100 pixels: the file has no pictures), so no file is "
         "written."},
        {"a moving row in a sound-only file",
         {"--native", "--slit-y", "5:120"},
         tone,
         "e.bmp",
         "The result would be empty (0 x 100 pixels: the file has no pictures), so no file is "
         "written."},
        {"a line in a sound-only file",
         {"--native", "--line", "0,0,5,5"},
         tone,
         "e.bmp",
         "The result would be empty (10 x 0 pixels: the file has no pictures), so no file is "
         "written."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fixtures::TempFolder dir("empty-result");
        std::vector<std::string> args = row.options;
        args.insert(args.end(),
                    {"--timecodes", dir.path("t.csv"), row.input, dir.path(row.output)});
        const Outcome r = scan(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("lumirack-scan: " + row.message + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    }
}

// "Cannot create file X" says why, in the system's words.
TEST(ScanCannotCreate, GivesTheSystemsReason) {
    const std::string video = lossless(320, 240, 12);
    const fixtures::TempFolder dir("scan-reasons");
    fs::create_directory(dir.path("d"));
    std::ofstream(dir.path("f")) << "a file";
    struct Row {
        std::string output;
        std::string reason;
    } rows[] = {
        {dir.path("d"), "Is a directory"},
        {dir.path("missing/x.bmp"), "No such file or directory"},
        {dir.path("f/x.bmp"), "Not a directory"},
    };
    for (const Row& row : rows) {
        const Outcome r = scan({video, row.output});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "lumirack-scan: Cannot create file " + row.output + ": " + row.reason + ".\n");
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"d", "f"}));
}

// A folder another user can reach, whatever the folders above the build are (a
// clone in a private temporary folder is closed to everyone else): made in the
// system's temporary folder, open to all, removed with what it holds.
class SharedFolder {
public:
    SharedFolder() {
        std::string templ = (fs::temp_directory_path() / "lumirack-shared-XXXXXX").string();
        if (::mkdtemp(templ.data()) != nullptr) {
            path_ = templ;
            ::chmod(path_.c_str(), 0777);
        }
    }
    ~SharedFolder() {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(path_, ec)) {
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(path_, ec);
    }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;
    bool made() const { return !path_.empty(); }
    std::string path(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> entries(const std::string& sub) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path(sub))) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

// What the user may not write is refused as the shell's redirection refuses it:
// a read-only file, a folder without write permission. Run as an unprivileged
// user, whom the permissions bind (root may write anything), on copies of the
// video and the scanner where that user can reach them.
TEST(ScanCannotCreate, WhatTheUserMayNotWriteIsRefused) {
    const SharedFolder shared;
    ASSERT_TRUE(shared.made());
    fs::create_directory(shared.path("out"));
    ASSERT_EQ(::chmod(shared.path("out").c_str(), 0777), 0);
    const std::string video = shared.path("v.avi");
    const std::string scanner = shared.path("lumirack-scan");
    fs::copy_file(lossless(320, 240, 12), video);
    fs::copy_file(LUMIRACK_SCAN_BINARY, scanner);
    const auto dir = [&](const std::string& name) { return shared.path("out/" + name); };
    std::ofstream(dir("ro.bmp")) << "read-only";
    ASSERT_EQ(::chmod(dir("ro.bmp").c_str(), 0444), 0);
    fs::create_directory(dir("closed"));
    ASSERT_EQ(::chmod(dir("closed").c_str(), 0555), 0);
    const std::string asUser =
        ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    for (const std::string name : {"ro.bmp", "closed/x.bmp"}) {
        const fixtures::Ran r =
            fixtures::runCapturing(asUser + fixtures::quote(scanner) + " " +
                                   fixtures::quote(video) + " " + fixtures::quote(dir(name)));
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err,
                  "lumirack-scan: Cannot create file " + dir(name) + ": Permission denied.\n");
    }
    EXPECT_EQ(readFile(dir("ro.bmp")), "read-only");
    EXPECT_EQ(shared.entries("out"), (std::vector<std::string>{"closed", "ro.bmp"}));
    EXPECT_EQ(shared.entries("out/closed"), std::vector<std::string>{});
}

// A batch's folder is made when missing, as `mkdir -p` would; one that cannot be
// made fails before any input is read.
TEST(ScanOutputDir, IsMadeWhenMissing) {
    const std::string video = lossless(320, 240, 12);
    const fixtures::TempFolder dir("output-dir");
    const Outcome made = scan({"-w", "2", video, "--output-dir", dir.path("a/b")});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string name = fs::path(video).stem().string() + ".bmp";
    EXPECT_EQ(dir.entries("a/b"), std::vector<std::string>{name});
    EXPECT_EQ(readFile(dir.path("a/b/" + name)).substr(0, 2), "BM");

    std::ofstream(dir.path("file")) << "a file";
    const Outcome refused = scan({"-w", "2", video, "--output-dir", dir.path("file/sub")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "lumirack-scan: Cannot create folder " + dir.path("file/sub") +
                               ": Not a directory.\n");
}

}  // namespace
