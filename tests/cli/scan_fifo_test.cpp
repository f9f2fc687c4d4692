// SPDX-License-Identifier: GPL-3.0-or-later
// An input that can be read only once: a FIFO that another program writes the
// video into. Whatever reads the input (readers side by side, the sound, --video's
// copy of the sound) gets the same bytes as from the file itself, and the FIFO is
// opened once. Every command runs under `timeout`, and every writer too: an open
// or a read that waits for ever fails the test instead of hanging the suite.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bmp_fields.h"
#include "support/command.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"

using fixtures::quote;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 60;

// Every picture a keyframe (so that readers side by side share the run out), with
// two seconds and a half of sound beside them.
std::string clipWithSound() {
    const std::string video = fixtures::makeVideo({"fifo-ffv1.avi",
                                                   kWidth,
                                                   kHeight,
                                                   kFrames,
                                                   "25",
                                                   {"-c:v", "ffv1", "-pix_fmt", "bgr0"},
                                                   ""});
    const std::string path = fixtures::cachedPath("fifo-sound.mkv", {video, "opus"});
    if (std::filesystem::exists(path)) {
        return path;
    }
    const std::string part = fixtures::tempPath("fifo-sound.mkv");
    if (fixtures::run("ffmpeg -nostdin -v error -y -i " + quote(video) +
                      " -f lavfi -i sine=frequency=440:duration=2.5 -c:v copy -c:a libopus " +
                      quote(part) + " && mv " + quote(part) + " " + quote(path)) != 0) {
        throw std::runtime_error("ffmpeg failed to make " + path);
    }
    return path;
}

// What FFmpeg reads from a file, stream by stream: each packet's time and a hash
// of its bytes once decoded. Two videos alike in this are alike to a viewer.
std::string decodedHashes(const std::string& path) {
    const fixtures::Ran r = fixtures::runCapturing("ffmpeg -nostdin -v error -i " + quote(path) +
                                                   " -map 0 -f framemd5 -");
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

std::string scanner() {
    return LUMIRACK_SCAN_BINARY;
}

std::vector<std::string> copiesLeft(const fixtures::TempFolder& tmp) {
    std::vector<std::string> left;
    for (const std::string& name : tmp.entries()) {
        if (name.find(".lumirack-") != std::string::npos) {
            left.push_back(name);
        }
    }
    return left;
}

struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* output;  // its extension says what is written
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ScanFifo : public testing::TestWithParam<Case> {};

TEST_P(ScanFifo, GivesWhatTheFileGivesReadingTheFifoOnce) {
    const Case& c = GetParam();
    const std::string clip = clipWithSound();
    const fixtures::TempFolder dir("scan-fifo");
    const fixtures::TempFolder tmp("scan-fifo-tmp");
    std::string options;
    for (const std::string& a : c.args) {
        options += ' ';
        options += quote(a);
    }
    const std::string fromFile = dir.path(std::string("file") + c.output);
    const fixtures::Ran direct =
        fixtures::runCapturing("timeout 120 " + quote(scanner()) + " --quiet" + options + " " +
                               quote(clip) + " " + quote(fromFile));
    ASSERT_EQ(direct.status, 0) << direct.err;

    const std::string fifo = dir.path("pipe.mkv");
    ASSERT_EQ(fixtures::run("mkfifo " + quote(fifo)), 0);
    const std::string fromFifo = dir.path(std::string("fifo") + c.output);
    // The writer counts its opens of the FIFO by the readers it met: one write of
    // the whole clip, then a second writer that would feed anyone who opens it again.
    const fixtures::Ran r =
        fixtures::runCapturing("(timeout 60 cat " + quote(clip) + " > " + quote(fifo) +
                               "; timeout 3 sh -c 'echo again > " + quote(fifo) +
                               "' && echo reopened >&2) & TMPDIR=" + quote(tmp.path()) +
                               " timeout 60 " + quote(scanner()) + " --quiet" + options + " " +
                               quote(fifo) + " " + quote(fromFifo) + "; s=$?; wait; exit $s");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("reopened"), std::string::npos) << "the FIFO was opened again";
    EXPECT_EQ(r.err, "");
    if (std::string(c.output) == ".bmp") {
        const std::string image = fixtures::readFile(fromFifo);
        EXPECT_TRUE(image == fixtures::readFile(fromFile)) << "the images differ";
        // And the file's own is every frame in turn (a column each).
        for (int x = 0; x < kFrames; ++x) {
            const int shown = fixtures::identifyBands([&](int band) {
                return fixtures::bmpPixel(image, x,
                                          (2 * band + 1) * kHeight / (2 * fixtures::kBands));
            });
            EXPECT_EQ(shown, x) << "strip " << x;
        }
    } else {
        EXPECT_EQ(decodedHashes(fromFifo), decodedHashes(fromFile));
    }
    // The copy it read went with the run.
    EXPECT_EQ(copiesLeft(tmp), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ScanFifo,
    testing::Values(Case{"OneReader", {"--native", "-w", "1", "--jobs", "1"}, ".bmp"},
                    Case{"ReadersSideBySide", {"--native", "-w", "1", "--jobs", "3"}, ".bmp"},
                    Case{"DefaultReaders", {"--native", "-w", "1"}, ".bmp"},
                    Case{"WithTheSoundBeside", {"--native", "-w", "1", "--audio"}, ".bmp"},
                    Case{"VideoWithItsSound", {"--video"}, ".mkv"}),
    [](const auto& info) { return std::string(info.param.name); });

// A writer that holds the FIFO open and never writes leaves the scanner waiting,
// as any reader of a FIFO waits; a stop then removes the part copied.
TEST(ScanFifoStopped, ByASignalWhileTheWriterWaitsLeavesNothing) {
    const std::string clip = clipWithSound();
    const fixtures::TempFolder dir("scan-fifo-stop");
    const fixtures::TempFolder tmp("scan-fifo-stop-tmp");
    const std::string fifo = dir.path("pipe.mkv");
    ASSERT_EQ(fixtures::run("mkfifo " + quote(fifo)), 0);
    const fixtures::Ran r = fixtures::runCapturing(
        "(head -c 20000 " + quote(clip) + "; sleep 30) > " + quote(fifo) +
        " & w=$!; TMPDIR=" + quote(tmp.path()) + " timeout --preserve-status -s TERM 3 " +
        quote(scanner()) + " --quiet --native " + quote(fifo) + " " + quote(dir.path("out.bmp")) +
        "; s=$?; kill $w; wait; exit $s");
    EXPECT_EQ(r.status, 128 + 15) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("out.bmp")));
    EXPECT_EQ(copiesLeft(tmp), std::vector<std::string>{});
}

}  // namespace
