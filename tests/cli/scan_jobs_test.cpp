// SPDX-License-Identifier: GPL-3.0-or-later
// Readers side by side (--jobs) give what one reader gives, byte for byte: the
// image, the time axis and every message, over codecs whose keyframes stand far
// apart or hold B-frames and open groups, over damaged files, and with cuts at
// every keyframe of a short file.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/errors.h"
#include "scan_run.h"
#include "slitscan/frame_sequence.h"
#include "slitscan/stretch_run.h"
#include "support/damage_cases.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/packed_bframes.h"
#include "support/time_damage.h"
#include "video/video_device.h"

using namespace scantest;

namespace {

// What a scan left: its status, its messages, and every file it wrote (several
// slits write an image each), by name.
struct Left {
    int status = 0;
    std::string err;
    std::map<std::string, std::string> files;
};

Left scanWith(const std::string& video, const std::vector<std::string>& options,
              const std::string& jobs, const std::string& extension = ".bmp") {
    // The same names in a folder of each run's own, as the messages name them.
    const std::string folder = fixtures::tempPath("jobs-" + jobs);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::vector<std::string> args{"--quiet", "--native",    "--jobs",
                                  jobs,      "--timecodes", folder + "/strips.csv"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(video);
    args.push_back(folder + "/strips" + extension);
    const Outcome o = scan(args);
    Left left{o.status, o.err, {}};
    std::string::size_type at;
    while ((at = left.err.find(folder)) != std::string::npos) {
        left.err.replace(at, folder.size(), "FOLDER");
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        left.files[entry.path().filename().string()] = fixtures::readFile(entry.path().string());
    }
    return left;
}

void expectSame(const Left& one, const Left& many, const std::string& jobs) {
    SCOPED_TRACE("--jobs " + jobs);
    EXPECT_EQ(many.status, one.status) << many.err;
    EXPECT_EQ(many.err, one.err);
    ASSERT_EQ(many.files.size(), one.files.size());
    for (const auto& [name, bytes] : one.files) {
        const auto found = many.files.find(name);
        ASSERT_NE(found, many.files.end()) << name << " is missing";
        // Not EXPECT_EQ: a difference would print megabytes.
        EXPECT_TRUE(found->second == bytes) << name << " differs";
    }
}

struct CodecCase {
    std::string name;
    fixtures::VideoRecipe recipe;
    bool packed = false;  // B-frames packed into the chunk before, as DivX did
    // An MP4 whose edit list ends this far into its pictures (0: as FFmpeg wrote it),
    // which the scanner then reads without its edit list.
    double editListEnd = 0;
};

std::string videoOf(const CodecCase& c) {
    const std::string path = fixtures::makeVideo(c.recipe);
    if (c.editListEnd > 0) {
        return fixtures::writeFile(
            c.recipe.name + "-short-edits.mp4",
            fixtures::scaleMp4Duration(fixtures::readFile(path), "elst", c.editListEnd));
    }
    return c.packed ? fixtures::packBFrames(path, c.recipe.name + "-packed.avi") : path;
}

fixtures::VideoRecipe recipe(const std::string& name, int frames, std::vector<std::string> args) {
    return {name, 320, 240, frames, "25", std::move(args), ""};
}

std::vector<CodecCase> codecCases() {
    return {
        {"mjpeg_every_picture_a_keyframe",
         recipe("jobs-mjpeg.avi", 60, {"-c:v", "mjpeg", "-q:v", "4"})},
        {"msmpeg4_keyframe_every_12",
         recipe("jobs-msmpeg4.avi", 90, {"-c:v", "msmpeg4v3", "-g", "12", "-q:v", "4"})},
        {"xvid_with_b_frames",
         recipe("jobs-xvid.avi", 90,
                {"-c:v", "mpeg4", "-vtag", "XVID", "-bf", "2", "-g", "15", "-q:v", "4"})},
        {"divx_packed_b_frames",
         recipe("jobs-divx.avi", 90,
                {"-c:v", "mpeg4", "-vtag", "DX50", "-bf", "1", "-g", "15", "-q:v", "4"}),
         true},
        {"h264_open_groups",
         recipe("jobs-h264-open.mp4", 90,
                {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-x264-params",
                 "keyint=20:min-keyint=20:open-gop=1:scenecut=0"})},
        // Its keyframes are recovery points whose pictures heal over the ones after
        // them: no place to start a stretch.
        {"h264_intra_refresh", recipe("jobs-h264-refresh.mp4", 90,
                                      {"-c:v", "libx264", "-preset", "veryfast", "-x264-params",
                                       "keyint=12:intra-refresh=1"})},
        {"h264_edit_list_ends_early",
         recipe("jobs-h264-edits.mp4", 90,
                {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "15"}),
         false, 0.6},
        // Pictures shown before their open group's keyframe, which refer to the group
        // before it.
        {"hevc_open_groups",
         recipe("jobs-hevc-open.mp4", 90,
                {"-c:v", "libx265", "-x265-params",
                 "keyint=20:min-keyint=20:open-gop=1:scenecut=0:log-level=error"})},
        // Hidden reference frames, never shown, in packets of their own.
        {"vp9_hidden_alt_ref_frames",
         recipe("jobs-vp9.webm", 90,
                {"-c:v", "libvpx-vp9", "-g", "20", "-auto-alt-ref", "1", "-lag-in-frames", "10",
                 "-deadline", "realtime", "-cpu-used", "8"})},
        {"ffv1_keyframe_every_10",
         recipe("jobs-ffv1.mkv", 60, {"-c:v", "ffv1", "-g", "10", "-pix_fmt", "bgr0"})},
        {"ffv1_16_bit_grey_keyframe_every_10",
         recipe("jobs-ffv1-grey16.mkv", 60, {"-c:v", "ffv1", "-g", "10", "-pix_fmt", "gray16le"})},
        {"ffv1_10_bits_keyframe_every_10",
         recipe("jobs-ffv1-10bit.mkv", 60,
                {"-c:v", "ffv1", "-g", "10", "-pix_fmt", "yuv420p10le"})},
        // Keyframes in the middle of Ogg pages, whose packets share the page's position.
        // An ASF data packet holds several pictures, each read with the packet's one
        // position: a seek that lands on one of them must still name it right.
        {"wmv2_in_asf_pictures_share_positions",
         {"jobs-wmv2.asf", 320, 240, 150, "30", {"-c:v", "wmv2", "-g", "12"}, ""}},
        {"theora_keyframe_every_16",
         recipe("jobs-theora.ogv", 90, {"-c:v", "libtheora", "-q:v", "7", "-g", "16"})},
        {"theora_444_gaps_in_times",
         {"jobs-theora-gaps.ogv",
          320,
          240,
          90,
          "25",
          {"-c:v", "libtheora", "-q:v", "7", "-g", "16", "-pix_fmt", "yuv444p", "-fps_mode",
           "passthrough"},
          "select='lt(mod(n\\,11)\\,2)+gt(mod(n\\,11)\\,4)'"}},
        {"empty_chunks_repeat_pictures",
         {"jobs-gaps.avi",
          320,
          240,
          80,
          "25",
          {"-c:v", "mjpeg", "-q:v", "4", "-fps_mode", "passthrough"},
          "select='not(mod(n\\,4))'"}},
    };
}

// The runs every codec case is scanned with: the kinds of strip, sampled runs, a
// stretch, and the outputs written as the strips arrive.
struct RunCase {
    std::string name;
    std::vector<std::string> options;
    std::string extension = ".bmp";
};

std::vector<RunCase> runCases() {
    return {
        {"slit", {"-w", "3"}},
        {"two_slits_folded", {"--slit-x", "10,200", "-w", "5", "--reduce", "max"}},
        {"barcode", {"--barcode"}},
        {"strips", {"--strips", "7"}},
        {"keyframe_strips", {"--strips", "5", "--keyframes"}},
        {"stretch", {"--from", "13", "--to", "47", "-w", "2"}},
        {"tiff", {"-w", "4"}, ".tif"},
        {"png_with_scale", {"-w", "2", "--time-scale"}, ".png"},
        {"sixteen_bits", {"--depth", "16", "-w", "3", "--slit-x", "20,150"}, ".png"},
        {"sixteen_bit_barcode", {"--depth", "16", "--barcode"}, ".png"},
    };
}

struct JobsCase {
    CodecCase codec;
    RunCase run;
};

std::vector<JobsCase> jobsCases() {
    std::vector<JobsCase> all;
    for (const CodecCase& c : codecCases()) {
        for (const RunCase& r : runCases()) {
            all.push_back({c, r});
        }
    }
    return all;
}

class ScanJobs : public testing::TestWithParam<JobsCase> {};

// Three readers, and as many as the short file has keyframes, each then a
// stretch of its own: every cut a keyframe. Each more than once: readers that
// share a run out differently from run to run, and a decoder whose frame threads
// make other pictures now and then, differ only in some runs.
TEST_P(ScanJobs, GiveWhatOneReaderGives) {
    constexpr int kRounds = 2;
    const JobsCase& c = GetParam();
    const std::string video = videoOf(c.codec);
    const Left one = scanWith(video, c.run.options, "1", c.run.extension);
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_GE(one.files.size(), 2u);  // an image and its time axis at least
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        for (const std::string jobs : {"1", "3", "64"}) {
            expectSame(one, scanWith(video, c.run.options, jobs, c.run.extension), jobs);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ScanJobs, testing::ValuesIn(jobsCases()),
                         [](const testing::TestParamInfo<JobsCase>& info) {
                             return info.param.codec.name + "_" + info.param.run.name;
                         });

class ScanJobsDamaged : public testing::TestWithParam<fixtures::DamageCase> {};

// Whether the file's decoder works on several frames at once. Such a decoder makes
// a damaged picture differently from run to run even with one reader (its threads
// conceal the damage from whatever they have decoded by then): seen here on the
// flipped H.264 and MPEG-4 files, where four scans with one reader gave four
// images. By default the scanner reads such a file with one reader.
bool decodedInFrameThreads(const std::string& video) {
    lumirack::VideoDevice device;
    try {
        device.open(video);
    } catch (const lumirack::EMCIDeviceError&) {
        return false;
    }
    return device.decodesInFrameThreads();
}

// A damaged file fails to open with the same message, or gives the same strips:
// a picture that cannot be decoded shows the last good one with one reader, and so
// with several, whichever reader's stretch it falls in; one decoded in part is the
// same too.
TEST_P(ScanJobsDamaged, GiveWhatOneReaderGives) {
    const std::string video = fixtures::damagedFile(GetParam());
    if (decodedInFrameThreads(video)) {
        GTEST_SKIP() << "decoded in frame threads, whose damaged pictures differ from run to "
                        "run with one reader too";
    }
    const Left one = scanWith(video, {"-w", "2"}, "1");
    for (const std::string jobs : {"3", "64"}) {
        expectSame(one, scanWith(video, {"-w", "2"}, jobs), jobs);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ScanJobsDamaged, testing::ValuesIn(fixtures::damageCases()),
                         [](const testing::TestParamInfo<fixtures::DamageCase>& info) {
                             return info.param.name;
                         });

// A decoder with frame threads reads a stretch without the steps before it, which
// would decode the keyframe group before it as well, except where the stretch's
// first picture cannot be decoded: with one reader the last picture before it
// stands in for it, and so with several. Here the keyframe a stretch starts at is
// zeroed (without those steps taken again, that strip showed the picture after it).
TEST(ScanJobsStandIn, AtAStretchsFirstStripIsThePictureBeforeIt) {
    fixtures::DamageCase zeroed;
    for (const fixtures::DamageCase& c : fixtures::damageCases()) {
        if (c.name == "xvid_zeroed_keyframe") {
            zeroed = c;
        }
    }
    ASSERT_FALSE(zeroed.name.empty());
    const std::string video = fixtures::damagedFile(zeroed);
    ASSERT_TRUE(decodedInFrameThreads(video));
    const Left one = scanWith(video, {"-w", "2"}, "1");
    ASSERT_EQ(one.status, 0) << one.err;
    // Strip 30, the zeroed keyframe's, repeats the picture before it.
    const std::string& csv = one.files.at("strips.csv");
    EXPECT_NE(csv.find("\n30,60,30,1.200,1,"), std::string::npos) << csv;
    for (const std::string jobs : {"3", "64"}) {
        expectSame(one, scanWith(video, {"-w", "2"}, jobs), jobs);
    }
}

TEST(ScanJobsOption, TakesAWholeNumberOfReaders) {
    for (const std::string bad : {"0", "-2", "x", "3x", "65", ""}) {
        SCOPED_TRACE("--jobs '" + bad + "'");
        const Outcome o = scan({"--jobs", bad, "in.avi", "out.bmp"});
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find("--jobs"), std::string::npos) << o.err;
    }
}

struct StartsCase {
    std::string name;
    lumirack::FrameSequence frames;
    std::vector<int32_t> keys;
    int64_t least;
    std::vector<int64_t> starts;
};

class StretchStarts : public testing::TestWithParam<StartsCase> {};

TEST_P(StretchStarts, FallOnTheFirstStripAtOrAfterAKeyframe) {
    const StartsCase& c = GetParam();
    EXPECT_EQ(lumirack::stretchStarts(c.frames, c.keys, c.least), c.starts);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StretchStarts,
    testing::Values(StartsCase{"every_keyframe",
                               lumirack::FrameSequence::stretch(0, 49),
                               {0, 10, 20, 30, 40},
                               1,
                               {0, 10, 20, 30, 40}},
                    StartsCase{"at_least_25_strips",
                               lumirack::FrameSequence::stretch(0, 99),
                               {0, 10, 20, 30, 40, 50, 60, 70, 80, 90},
                               25,
                               {0, 30, 60}},
                    StartsCase{"from_a_stretch_that_starts_between_keyframes",
                               lumirack::FrameSequence::stretch(15, 64),
                               {0, 10, 20, 30, 40, 50, 60},
                               1,
                               {0, 5, 15, 25, 35, 45}},
                    StartsCase{"sampled_frames_take_the_strip_after_the_keyframe",
                               lumirack::FrameSequence::chosen({3, 9, 15, 21, 27, 33}),
                               {0, 10, 20, 30},
                               1,
                               {0, 2, 3, 5}},
                    StartsCase{
                        "no_keyframe_inside", lumirack::FrameSequence::stretch(0, 9), {0}, 1, {0}},
                    StartsCase{"keyframes_beyond_the_frames",
                               lumirack::FrameSequence::stretch(0, 9),
                               {0, 5, 40},
                               1,
                               {0, 5}}),
    [](const testing::TestParamInfo<StartsCase>& info) { return info.param.name; });

}  // namespace
