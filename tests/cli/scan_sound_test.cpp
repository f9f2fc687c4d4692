// SPDX-License-Identifier: GPL-3.0-or-later
// lumirack-scan's sound: --time-zero sound takes the start signal (a beep at a known
// time, found within a frame), the timecodes' since_zero column counts from the
// zero, --audio draws each strip's envelope beside the strips as FFmpeg's own
// decode of the sound gives it, and a file without sound or without a start
// signal fails before any step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "cli/scan_run.h"
#include "support/command.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/sounds.h"
#include "support/temp_folder.h"

namespace {

using fixtures::quote;
using scantest::Outcome;
using scantest::scan;

std::string pictures(int frames, const std::string& rate) {
    return fixtures::makeVideo(
        {"sound-pictures.avi", 64, 48, frames, rate, {"-c:v", "ffv1", "-pix_fmt", "bgr0"}, ""});
}

// A beep of 880 Hz from `at` seconds on, over a noise floor of `noise` (full scale
// 1), for `seconds`, in `channels` channels at `rate` samples a second.
std::string beepSource(double at, double noise, double seconds, int channels, int rate) {
    std::ostringstream e;
    e << "aevalsrc=";
    for (int c = 0; c < channels; ++c) {
        e << (c ? "|" : "") << noise << "*(random(" << c << ")-0.5)+if(gte(t\\," << at << ")\\,"
          << (0.6 - 0.2 * c) << "*sin(2*PI*880*t)\\,0)";
    }
    e << ":s=" << rate << ":d=" << seconds;
    return e.str();
}

struct Row {
    int strip = 0;
    int frame = 0;
    double time = 0;
    double sinceZero = 0;
};

// The CSV's rows, read by its header's names.
std::vector<Row> csvRows(const std::string& path) {
    std::istringstream in(fixtures::readFile(path));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "strip,position,frame,time,repeat,since_zero");
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        Row r;
        int position = 0, repeat = 0;
        EXPECT_EQ(std::sscanf(line.c_str(), "%d,%d,%d,%lf,%d,%lf", &r.strip, &position, &r.frame,
                              &r.time, &repeat, &r.sinceZero),
                  6)
            << line;
        rows.push_back(r);
    }
    return rows;
}

// --- the start signal ------------------------------------------------------------

struct BeepCase {
    const char* name;
    int frames;
    std::string rate;
    double fps;
    double beep;   // seconds
    double noise;  // the floor's amplitude; 0: digital silence
    int channels;
    int sampleRate;
    std::string container = ".avi";
    std::string codec = "pcm_s16le";
};

void PrintTo(const BeepCase& c, std::ostream* os) {
    *os << c.name;
}

class ZeroAtTheStartSignal : public testing::TestWithParam<BeepCase> {};

TEST_P(ZeroAtTheStartSignal, WithinAFrameOfTheBeepAndTheCsvCountsFromIt) {
    const BeepCase& c = GetParam();
    const std::string video = fixtures::withSound(
        pictures(c.frames, c.rate), std::string("beep-") + c.name + c.container,
        beepSource(c.beep, c.noise, c.frames / c.fps, c.channels, c.sampleRate), c.codec);
    fixtures::TempFolder dir("start-signal");
    const Outcome r = scan({"--native", "-w", "1", "--time-zero", "sound", "--time-scale",
                            "--timecodes", dir.path("t.csv"), video, dir.path("s.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Row> rows = csvRows(dir.path("t.csv"));
    ASSERT_EQ(rows.size(), std::size_t(c.frames));
    const double zero = rows[0].time - rows[0].sinceZero;
    EXPECT_NEAR(zero, c.beep, 1 / c.fps) << "the zero is " << zero;
    for (const Row& row : rows) {
        EXPECT_NEAR(row.sinceZero, row.time - zero, 0.0011) << "strip " << row.strip;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Beeps, ZeroAtTheStartSignal,
    testing::Values(BeepCase{"NoisyStereoAt25", 75, "25", 25, 1.24, 0.004, 2, 48000},
                    BeepCase{"MonoAt100FramesASecond", 300, "100", 100, 0.73, 0.002, 1, 44100},
                    BeepCase{"DigitalSilenceBeforeIt", 60, "30", 30, 1.5, 0, 2, 48000},
                    // Coded with loss, its samples floats a channel each, timed in
                    // milliseconds by the container, the pictures shifted by the
                    // coder's delay.
                    BeepCase{"AacInMatroska", 75, "25", 25, 1.24, 0.004, 2, 48000, ".mkv", "aac"}),
    [](const testing::TestParamInfo<BeepCase>& info) { return std::string(info.param.name); });

// since_zero is the time itself without a zero, and the time less it with one.
TEST(TimecodesSinceZero, CountFromTheZeroGivenOrFromTheStart) {
    const std::string video = scantest::lossless(32, 24, 20);
    struct Case {
        std::vector<std::string> zero;
        double seconds;
    } cases[] = {{{}, 0},
                 {{"--time-zero", "0.5"}, 0.5},
                 {{"--time-zero", "f5"}, 0.2},
                 {{"--time-zero", "-1.25"}, -1.25},
                 {{"--time-zero", "2147483647"}, 2147483647.0}};
    for (const Case& c : cases) {
        fixtures::TempFolder dir("since-zero");
        std::vector<std::string> args = c.zero;
        for (const std::string& a : {std::string("--native"), std::string("--timecodes"),
                                     dir.path("t.csv"), video, dir.path("s.bmp")}) {
            args.push_back(a);
        }
        const Outcome r = scan(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<Row> rows = csvRows(dir.path("t.csv"));
        ASSERT_EQ(rows.size(), 20u);
        for (const Row& row : rows) {
            EXPECT_NEAR(row.time, row.frame / 25.0, 0.0006);
            EXPECT_NEAR(row.sinceZero, row.frame / 25.0 - c.seconds, 0.0006)
                << "zero " << c.seconds << ", strip " << row.strip;
        }
    }
}

// --- the sound band --------------------------------------------------------------

struct BandCase {
    const char* name;
    std::vector<std::string> options;
    bool rows;
    int step;             // pixels a strip along the time axis
    int across;           // the strips' extent across it
    int equalStrips = 0;  // --strips N: each strip's span its slice of the frames
};

void PrintTo(const BandCase& c, std::ostream* os) {
    *os << c.name;
}

class SoundBand : public testing::TestWithParam<BandCase> {};

// An image as ImageMagick decodes it: its size and 8-bit RGB.
struct Decoded {
    int width = 0, height = 0;
    std::string rgb;
    bool inked(int x, int y) const {
        return uint8_t(rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3 + 1]) < 128;
    }
};

Decoded magick(const std::string& path) {
    Decoded d;
    const fixtures::Ran id = fixtures::runCapturing("identify -format '%w %h' " + quote(path));
    EXPECT_EQ(std::sscanf(id.out.c_str(), "%d %d", &d.width, &d.height), 2) << id.out << id.err;
    d.rgb = fixtures::runCapturing("convert " + quote(path) + " -depth 8 rgb:-").out;
    EXPECT_EQ(d.rgb.size(), std::size_t(d.width) * std::size_t(d.height) * 3);
    return d;
}

TEST_P(SoundBand, EachStripShowsTheLowestAndHighestSampleOfItsSpan) {
    const BandCase& c = GetParam();
    constexpr int kFrames = 50;
    // Loud and quiet in turn, two channels of their own.
    const std::string video = fixtures::withSound(pictures(kFrames, "25"), "band.avi",
                                                  "aevalsrc=0.9*sin(2*PI*1.5*t)*sin(2*PI*440*t)|"
                                                  "0.3*sin(2*PI*0.7*t)*sin(2*PI*97*t):s=32000:d=2");
    fixtures::TempFolder dir("sound-band");
    std::vector<std::string> args = c.options;
    for (const std::string& a : {std::string("--audio"), std::string("--timecodes"),
                                 dir.path("t.csv"), video, dir.path("s.png")}) {
        args.push_back(a);
    }
    const Outcome r = scan(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Row> rows = csvRows(dir.path("t.csv"));
    const Decoded image = magick(dir.path("s.png"));
    const int along = c.step * int(rows.size());
    ASSERT_EQ(c.rows ? image.height : image.width, along) << "as long as the result";
    ASSERT_EQ(c.rows ? image.width : image.height, c.across + 49);

    const fixtures::DecodedSound sound = fixtures::ffmpegSound(video);
    ASSERT_GT(sound.mixed.size(), 0u);
    const auto pixel = [&](float v) {
        const int d = int(std::lround(std::clamp(v, -1.0f, 1.0f) * 23.0));
        return c.rows ? 24 + d : 24 - d;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The strip's own span in frames, its samples those whose times lie in it.
        int from = rows[i].frame, to = rows[i].frame + 1;
        if (c.equalStrips > 0) {
            from = int(i) * kFrames / c.equalStrips;
            to = (int(i) + 1) * kFrames / c.equalStrips;
        }
        const auto first = std::size_t(std::ceil(from * sound.rate / 25.0));
        const auto end =
            std::min(sound.mixed.size(), std::size_t(std::ceil(to * sound.rate / 25.0)));
        ASSERT_LT(first, end);
        const auto [low, high] = std::minmax_element(sound.mixed.begin() + std::ptrdiff_t(first),
                                                     sound.mixed.begin() + std::ptrdiff_t(end));
        const int a = std::min(pixel(*low), pixel(*high));
        const int b = std::max(pixel(*low), pixel(*high));
        for (int t = int(i) * c.step; t < int(i + 1) * c.step; ++t) {
            std::vector<int> ink;
            for (int d = 0; d < 49; ++d) {
                if (c.rows ? image.inked(c.across + d, t) : image.inked(t, c.across + d)) {
                    ink.push_back(d);
                }
            }
            ASSERT_FALSE(ink.empty()) << "strip " << i;
            EXPECT_EQ(ink.back() - ink.front() + 1, int(ink.size())) << "one line, strip " << i;
            EXPECT_NEAR(ink.front(), a, 1) << "strip " << i << " at " << t;
            EXPECT_NEAR(ink.back(), b, 1) << "strip " << i << " at " << t;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, SoundBand,
    testing::Values(
        BandCase{"BelowColumns", {"--native", "-w", "2"}, false, 2, 48},
        BandCase{"RightOfRows", {"--native", "-w", "3", "--slit-y", "10"}, true, 3, 64},
        BandCase{"TheWindowsRun", {"-w", "1"}, false, 1, 237},
        BandCase{"EqualStrips", {"--native", "-w", "4", "--strips", "7"}, false, 4, 48, 7},
        BandCase{"Barcode", {"--native", "--barcode", "--strips", "10"}, false, 1, 48, 10},
        BandCase{"FoldedRows",
                 {"--native", "-w", "4", "--slit-y", "5", "--reduce", "max"},
                 true,
                 1,
                 64}),
    [](const testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

// With the scale too, the sound lies next to the strips and the scale beyond it:
// the image is the sound band's image with the scale's band added, the same up to
// there.
TEST(SoundBandAndScale, TheSoundNextToTheStripsTheScaleBeyond) {
    const std::string video = fixtures::withSound(pictures(40, "25"), "band-scale.avi",
                                                  beepSource(0.4, 0.01, 1.6, 1, 16000));
    fixtures::TempFolder dir("band-scale");
    ASSERT_EQ(scan({"--native", "--audio", video, dir.path("a.png")}).status, 0);
    const Outcome r = scan({"--native", "--audio", "--time-scale", video, dir.path("b.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded a = magick(dir.path("a.png"));
    const Decoded b = magick(dir.path("b.png"));
    ASSERT_EQ(a.width, b.width);
    ASSERT_GT(b.height, a.height + 10);
    EXPECT_EQ(b.rgb.substr(0, a.rgb.size()), a.rgb);
    // The first label's tick (at 0:00, strip 0) starts right below the sound band.
    EXPECT_TRUE(b.inked(0, a.height));
}

// --- refused before any step -------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::vector<std::string> options;
    std::string video;
    int status;
    std::string says;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class SoundRefusals : public testing::TestWithParam<RefusalCase> {};

// On a terminal the progress bar would show after the first step: the message is
// all there is, and nothing is left in the folder.
TEST_P(SoundRefusals, FailBeforeAnyStepWritingNothing) {
    const RefusalCase& c = GetParam();
    fixtures::TempFolder dir("sound-refused");
    std::vector<std::string> args = c.options;
    for (const std::string& a :
         {std::string("--timecodes"), dir.path("t.csv"), c.video, dir.path("s.png")}) {
        args.push_back(a);
    }
    const Outcome r = scan(args, true);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.status == 2 ? 2 : 1) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no progress: " << r.err;
    EXPECT_TRUE(dir.entries().empty()) << "nothing written";
}

std::string silent() {
    return scantest::lossless(32, 24, 12);
}
std::string steadyTone() {
    return fixtures::withSound(pictures(25, "25"), "steady.avi",
                               "sine=frequency=440:sample_rate=8000:duration=1");
}
std::string silence() {
    return fixtures::withSound(pictures(25, "25"), "silence.avi",
                               "anullsrc=r=8000:cl=mono,atrim=duration=1");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, SoundRefusals,
    testing::Values(
        RefusalCase{"AudioOfAFileWithoutSound", {"--audio"}, silent(), 1, "has no sound"},
        RefusalCase{"StartSignalOfAFileWithoutSound",
                    {"--time-zero", "sound"},
                    silent(),
                    1,
                    "has no sound"},
        RefusalCase{"NoStartSignalInASteadyTone",
                    {"--time-zero", "sound"},
                    steadyTone(),
                    1,
                    "holds no start signal"},
        RefusalCase{"NoStartSignalInSilence",
                    {"--audio", "--time-zero", "sound"},
                    silence(),
                    1,
                    "holds no start signal"},
        RefusalCase{
            "ZeroPastTheTimeline", {"--time-zero", "f12"}, silent(), 1, "past the timeline"},
        RefusalCase{
            "ZeroThatIsNoTime", {"--time-zero", "soon"}, silent(), 2, "--time-zero takes a time"},
        // As far as a frame number reaches, and no farther: beyond, every time since
        // the zero would be one and the same number.
        RefusalCase{"ZeroBeyondAnyFrame",
                    {"--time-zero", "99999999999999999999"},
                    silent(),
                    2,
                    "--time-zero takes a time"},
        RefusalCase{"ZeroLongBeforeAnyFrame",
                    {"--time-zero", "-2147483648.5"},
                    silent(),
                    2,
                    "--time-zero takes a time"},
        RefusalCase{"AudioInATiff", {"--audio", "--tiff"}, silent(), 2, "--audio cannot"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(SoundUsage, ATimeZeroWithNothingToCountFromItIsWrongUsage) {
    const Outcome r = scan({"--time-zero", "1.5", silent(), "x.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--time-zero needs --time-scale or --timecodes"), std::string::npos)
        << r.err;
}

}  // namespace
