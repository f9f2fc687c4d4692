// SPDX-License-Identifier: GPL-3.0-or-later
// lumirack-scan --video refuses what it cannot do before its first step: the
// options that do not belong with it, the numbers out of range, a sound the
// container cannot hold, a picture size H.264 cannot take, and more memory than
// the machine has. An earlier file of the output's name stays as it was, and
// nothing is left beside it.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli/scan_run.h"
#include "support/command.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"

using fixtures::quote;

namespace {

constexpr const char* kEarlier = "the earlier file\n";

// A small lossless video with every frame of its own colour.
std::string smallVideo(int width = 64, int height = 48) {
    return fixtures::makeVideo({"video-refusals.avi",
                                width,
                                height,
                                10,
                                "25",
                                {"-c:v", "ffv1", "-pix_fmt", "bgr0"},
                                "",
                                true});
}

struct Refusal {
    const char* name;
    std::vector<std::string> options;  // before INPUT OUTPUT
    const char* output;                // its name in the test's folder; empty: none
    const char* says;                  // part of the message
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

// The run refused and the folder as it was: the earlier file, nothing beside it.
void expectRefused(const Refusal& c, const std::string& video, int status) {
    const fixtures::TempFolder dir("scan-video-refused");
    const std::string out = dir.path(c.output);
    std::ofstream(out) << kEarlier;
    std::vector<std::string> args = c.options;
    args.push_back(video);
    args.push_back(out);
    const scantest::Outcome r = scantest::scan(args, true);
    EXPECT_EQ(r.status, status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The progress bar (on, as on a terminal) is drawn from the first step.
    EXPECT_EQ(r.err.find(" fps "), std::string::npos) << "a step was taken: " << r.err;
    EXPECT_EQ(fixtures::readFile(out), kEarlier);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{c.output});
}

class ScanVideoUsage : public testing::TestWithParam<Refusal> {};

TEST_P(ScanVideoUsage, IsRefusedAsWrongUsage) {
    expectRefused(GetParam(), smallVideo(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Options, ScanVideoUsage,
    testing::Values(
        Refusal{"ImageOutputPng", {"--video"}, "out.png", ".mkv file"},
        Refusal{"ImageOutputBmp", {"--video"}, "out.bmp", ".mkv file"},
        Refusal{"ImageOutputTiff", {"--video"}, "out.tif", ".mkv file"},
        Refusal{"NoExtension", {"--video"}, "out", ".mp4 file"},
        Refusal{"WithStrips", {"--video", "--strips", "3"}, "out.mkv", "--strips"},
        Refusal{
            "WithKeyframes", {"--video", "--strips", "3", "--keyframes"}, "out.mkv", "--strips"},
        Refusal{"WithPng", {"--video", "--png"}, "out.mkv", "--png"},
        Refusal{"WithTiff", {"--video", "--tiff"}, "out.mkv", "--tiff"},
        Refusal{"WithSlitX", {"--video", "--slit-x", "3"}, "out.mkv", "--slit-x"},
        Refusal{"WithSlitY", {"--video", "--slit-y", "3"}, "out.mkv", "--slit-y"},
        Refusal{"WithWidth", {"--video", "-w", "3"}, "out.mkv", "--width"},
        Refusal{"WithReduce", {"--video", "--reduce", "max"}, "out.mkv", "--reduce"},
        Refusal{"WithBarcode", {"--video", "--barcode"}, "out.mkv", "--barcode"},
        Refusal{"WithTimeScale", {"--video", "--time-scale"}, "out.mkv", "--time-scale"},
        Refusal{"WithTimecodes", {"--video", "--timecodes", "t.csv"}, "out.mkv", "--timecodes"},
        Refusal{"DisplaceDiagonally",
                {"--video", "--displace", "diagonal"},
                "out.mkv",
                "rows or columns"},
        Refusal{"QualityOfFfv1", {"--video", "--crf", "20"}, "out.mkv", "--crf"},
        Refusal{"NativeAndPanel", {"--video", "--native", "--panel"}, "out.mkv", "--panel"},
        // Without --video, --depth is the image's bits a channel: a delay is not one.
        Refusal{"DelayWithoutVideo", {"--depth", "5"}, "out.bmp", "with --video"},
        Refusal{"ReverseWithoutVideo", {"--reverse"}, "out.bmp", "--reverse needs --video"},
        Refusal{"DisplaceWithoutVideo", {"--displace", "rows"}, "out.bmp", "--displace"},
        Refusal{"QualityWithoutVideo", {"--crf", "18"}, "out.bmp", "--crf needs --video"}),
    [](const auto& info) { return std::string(info.param.name); });

class ScanVideoFailure : public testing::TestWithParam<Refusal> {};

TEST_P(ScanVideoFailure, FailsBeforeTheFirstStep) {
    expectRefused(GetParam(), smallVideo(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, ScanVideoFailure,
    testing::Values(
        Refusal{"NegativeDepth", {"--video", "--depth", "-1"}, "out.mkv", "must not be negative"},
        Refusal{"DepthNotANumber", {"--video", "--depth", "deep"}, "out.mkv", "deep"},
        Refusal{"QualityAbove51", {"--video", "--crf", "52"}, "out.mp4", "0 to 51"},
        Refusal{"QualityBelow0", {"--video", "--crf", "-1"}, "out.mp4", "0 to 51"},
        Refusal{"FromOutside", {"--video", "--from", "10"}, "out.mkv", "outside the video"},
        Refusal{
            "ToBeforeFrom", {"--video", "--from", "5", "--to", "4"}, "out.mkv", "comes before"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanVideoFailure, AnOddSizeIsRefusedForH264) {
    expectRefused({"OddSize", {"--video"}, "out.mp4", "even width and height"}, smallVideo(63, 47),
                  1);
}

// A sound MP4 has no place for (PCM), or holds only as an experiment that FFmpeg's
// muxer will not write unasked (FLAC): the run names the codec before its first step
// rather than write a file without it or fail with a write error.
struct SoundCase {
    const char* name;
    const char* codec;  // FFmpeg's encoder, and its codec's name in the message
    const char* container;
};

void PrintTo(const SoundCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanVideoSoundRefused : public testing::TestWithParam<SoundCase> {};

TEST_P(ScanVideoSoundRefused, NamesTheCodecBeforeAnyStep) {
    const SoundCase& c = GetParam();
    const std::string video = fixtures::cachedPath(std::string("video-") + c.codec + c.container,
                                                   {smallVideo(), c.codec});
    if (!std::filesystem::exists(video)) {
        const std::string part = fixtures::tempPath(std::string("sound") + c.container);
        ASSERT_EQ(fixtures::run("ffmpeg -nostdin -v error -y -i " + quote(smallVideo()) +
                                " -f lavfi -i sine=duration=0.4 -c:v copy -c:a " + c.codec + " " +
                                quote(part) + " && mv " + quote(part) + " " + quote(video)),
                  0);
    }
    expectRefused({c.name,
                   {"--video"},
                   "out.mp4",
                   (std::string("(") + c.codec + ") cannot be copied into an MP4 file").c_str()},
                  video, 1);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ScanVideoSoundRefused,
                         testing::Values(SoundCase{"PcmIntoMp4", "pcm_s16le", ".avi"},
                                         SoundCase{"FlacIntoMp4", "flac", ".mkv"}),
                         [](const testing::TestParamInfo<SoundCase>& info) {
                             return std::string(info.param.name);
                         });

// The pictures a run keeps are worked out before it starts. A picture of 3840 x 2160
// shown for 2001 frames (two pictures, 40 s apart, the rest an AVI's empty chunks)
// at a depth beyond them keeps nearly all of every one: row y is shown
// round(y * 100000 / 2159) pictures after it came, so all but its first 44 rows are
// kept by every picture (three bytes a pixel); two more are composed, and the FFV1
// encoder's room for a coded picture comes besides: some 47 GiB.
TEST(ScanVideoFailure, MoreMemoryThanThereIsIsRefusedWithItsSize) {
    const std::string video =
        fixtures::cachedPath("video-long-4k.avi", {"color", "3840x2160", "2001"});
    if (!std::filesystem::exists(video)) {
        const std::string part = fixtures::tempPath("long.avi");
        ASSERT_EQ(fixtures::run("ffmpeg -nostdin -v error -y -f lavfi -i "
                                "color=c=gray:size=3840x2160:rate=1/40 -frames:v 2 "
                                "-fps_mode passthrough -r 50 -c:v ffv1 " +
                                quote(part) + " && mv " + quote(part) + " " + quote(video)),
                  0);
    }
    const int64_t needed = int64_t(2001) * 3840 * 2160 * 3 + int64_t(3840) * 2160 * 148;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    int64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit && key != "MemAvailable:") {
    }
    if (key == "MemAvailable:" && kib * 1024 >= needed) {
        GTEST_SKIP() << "this machine has the " << needed << " bytes free";
    }
    expectRefused({"Memory",
                   {"--video", "--depth", "100000"},
                   "out.mkv",
                   "needs 48234 MiB of memory: the lines it keeps of the last 2001 pictures of "
                   "3840 x 2160, the two it composes"},
                  video, 1);
}

// A FIFO takes a Matroska file, written straight on, but no MP4, whose index comes
// at the end: that is refused before the first step.
TEST(ScanVideoIntoAFifo, TakesMatroskaAndRefusesMp4) {
    const fixtures::TempFolder dir("scan-video-fifo");
    const std::string scanner = LUMIRACK_SCAN_BINARY;
    for (const char* name : {"out.mkv", "out.mp4"}) {
        const std::string fifo = dir.path(name);
        ASSERT_EQ(fixtures::run("mkfifo " + quote(fifo)), 0);
        const std::string read = dir.path(std::string(name) + ".read");
        const fixtures::Ran r =
            fixtures::runCapturing("timeout 60 cat " + quote(fifo) + " > " + quote(read) + " & " +
                                   quote(scanner) + " --quiet --video " + quote(smallVideo()) +
                                   " " + quote(fifo) + "; s=$?; wait; exit $s");
        if (std::string(name) == "out.mkv") {
            EXPECT_EQ(r.status, 0) << r.err;
            const fixtures::Ran frames = fixtures::runCapturing(
                "ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " +
                quote(read));
            EXPECT_EQ(frames.out, "10\n") << frames.err;
        } else {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("write an .mkv file there"), std::string::npos) << r.err;
            EXPECT_EQ(fixtures::readFile(read), "");
        }
    }
}

}  // namespace
