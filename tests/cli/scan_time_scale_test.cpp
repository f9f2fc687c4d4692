// SPDX-License-Identifier: GPL-3.0-or-later
// lumirack-scan --time-scale: a band beside the time axis whose ticks stand at the
// strips whose frames' times pass each tick's, longer tick's and label's step (the
// steps chosen for the run's pixels a second), taken from the run's own record and
// counted from the time zero; the strips above it stay as they were.

#include <gtest/gtest.h>

#include <map>

#include "cli/scan_run.h"
#include "cli/scan_tool.h"
#include "cli/time_scale.h"
#include "support/bmp_fields.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"

namespace {

using fixtures::bmpPixel;
using fixtures::le32;
using fixtures::readFile;
using scantest::gaps;
using scantest::lossless;
using scantest::Outcome;
using scantest::scan;

std::string small(int frames, const std::string& rate) {
    return fixtures::makeVideo({"scale-" + std::to_string(frames) + ".avi",
                                64,
                                48,
                                frames,
                                rate,
                                {"-c:v", "ffv1", "-pix_fmt", "bgr0"},
                                ""});
}

bool dark(uint32_t pixel) {
    return ((pixel >> 8) & 0xFF) < 128;
}

enum Mark { None, Tick, Middle, Label };

struct ScaleCase {
    const char* name;
    std::vector<std::string> options;
    std::string video;
    int num, den;             // the video's rate
    std::vector<int> frames;  // the strips' frames
    int width;                // slit width
    int across;               // the strips' extent across the time axis
    bool rows;                // a horizontal slit: the band to the right
    // The steps in hundredths of a second that the rule gives the run's pixels a
    // second (worked out by hand beside each case), and the zero as a frame.
    long long tick, middle, label;
    int zeroFrame = 0;
};

void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.name;
}

long long floorDiv(long long a, long long b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// What each strip should get, counted in hundredths of a second since the zero
// without floating point.
std::vector<Mark> expectedMarks(const ScaleCase& c) {
    std::vector<Mark> marks;
    long long before = 0;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
        const long long units = (c.frames[i] - c.zeroFrame) * 100LL * c.den;
        const long long now = floorDiv(units, c.num);
        if (i == 0) {
            before = units % c.num == 0 ? now - 1 : now;
        }
        const auto passes = [&](long long step) {
            return step > 0 && floorDiv(now, step) > floorDiv(before, step);
        };
        marks.push_back(passes(c.label)    ? Label
                        : passes(c.middle) ? Middle
                        : passes(c.tick)   ? Tick
                                           : None);
        before = std::max(before, now);
    }
    return marks;
}

std::vector<int> range(int first, int last) {
    std::vector<int> v;
    for (int f = first; f <= last; ++f) {
        v.push_back(f);
    }
    return v;
}

// Strips of equal duration: the middle frame of each of `count` slices of `frames`.
std::vector<int> middles(int frames, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) {
        const int from = i * frames / count;
        const int to = (i + 1) * frames / count - 1;
        v.push_back(from + (to - from) / 2);
    }
    return v;
}

// The window's run: a step before each strip, the last frame twice.
std::vector<int> windowRun(int frames) {
    std::vector<int> v = range(1, frames - 1);
    v.push_back(frames - 1);
    return v;
}

class ScanTimeScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScanTimeScale, TicksStandWhereTheStripsTimesPassTheMarks) {
    const ScaleCase& c = GetParam();
    fixtures::TempFolder dir("time-scale");
    std::vector<std::string> args = c.options;
    for (const std::string& a : {c.video, dir.path("plain.bmp")}) {
        args.push_back(a);
    }
    ASSERT_EQ(scan(args).status, 0);
    args.back() = dir.path("scale.bmp");
    args.insert(args.begin(), "--time-scale");
    if (c.zeroFrame != 0) {
        std::string frame = std::to_string(c.zeroFrame);
        frame.insert(frame.begin(), 'f');
        args.insert(args.begin(), {"--time-zero", frame});
    }
    const Outcome r = scan(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string plain = readFile(dir.path("plain.bmp"));
    const std::string b = readFile(dir.path("scale.bmp"));
    const int along = c.width * int(c.frames.size());
    const int w = int(le32(b, 18));
    const int h = int(le32(b, 22));
    // The strips as they were, the band beside them.
    ASSERT_EQ(c.rows ? h : w, along);
    ASSERT_GT(c.rows ? w : h, c.across);
    for (int y = 0; y < (c.rows ? along : c.across); ++y) {
        for (int x = 0; x < (c.rows ? c.across : along); ++x) {
            ASSERT_EQ(bmpPixel(b, x, y), bmpPixel(plain, x, y)) << x << "," << y;
        }
    }
    const int band = (c.rows ? w : h) - c.across;
    // (along, across) of the band in the image.
    const auto at = [&](int t, int d) {
        return c.rows ? bmpPixel(b, c.across + d, t) : bmpPixel(b, t, c.across + d);
    };
    const auto tickLength = [&](int t) {
        int d = 0;
        while (d < band && dark(at(t, d))) {
            ++d;
        }
        return d;
    };
    // Every strip's first line: a tick of its mark's length, or none; nothing
    // between strips' starts.
    const std::vector<Mark> marks = expectedMarks(c);
    std::map<Mark, std::set<int>> lengths;
    std::vector<int> tens;
    for (int t = 0; t < along; ++t) {
        const int length = tickLength(t);
        if (t % c.width != 0) {
            EXPECT_EQ(length, 0) << "inside strip " << t / c.width;
            continue;
        }
        const Mark m = marks[std::size_t(t / c.width)];
        EXPECT_EQ(length > 0, m != None) << "strip " << t / c.width;
        if (m != None) {
            lengths[m].insert(length);
        }
        if (m == Label) {
            tens.push_back(t);
        }
    }
    // One length for each kind of mark, longer for the longer spans.
    int shorter = 0;
    for (const Mark m : {Tick, Middle, Label}) {
        if (lengths.count(m)) {
            ASSERT_EQ(lengths[m].size(), 1u) << "mark " << m;
            EXPECT_GT(*lengths[m].begin(), shorter) << "mark " << m;
            shorter = *lengths[m].begin();
        }
    }
    // A label beyond each ten seconds' tick and nowhere else.
    const int tick = lengths.count(Label) ? *lengths[Label].begin() : band;
    for (int t = 0; t < along; ++t) {
        bool near = false;
        for (const int ten : tens) {
            near = near || std::abs(t - ten) <= (c.rows ? 16 : 24);
        }
        bool inked = false;
        for (int d = tick + 1; d < band; ++d) {
            inked = inked || dark(at(t, d));
        }
        if (!near) {
            EXPECT_FALSE(inked) << "a label at " << t;
        }
    }
    for (const int ten : tens) {
        bool inked = false;
        for (int t = std::max(ten - 4, 0); t < std::min(ten + 5, along); ++t) {
            for (int d = tick + 1; d < band; ++d) {
                inked = inked || dark(at(t, d));
            }
        }
        EXPECT_TRUE(inked) << "no label at " << ten;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ScanTimeScale,
    testing::Values(
        // Strips of empty chunks keep their own frames' times: the tenths fall on
        // frames 3, 5, 8, ..., not every 2.5 strips of pictures. 25 strips of 2 over
        // 0.96 s: 52 px a second, so ticks every 0.1 s (5.2 px), labels every 2 s
        // (1 s is 52 px, short of 80), the longer ticks every second.
        ScaleCase{"EmptyChunksTenths",
                  {"-w", "2"},
                  gaps(),
                  25,
                  1,
                  windowRun(26),
                  2,
                  237,
                  false,
                  10,
                  100,
                  200},
        ScaleCase{"EmptyChunksDownTheRows",
                  {"-w", "2", "--slit-y", "100"},
                  gaps(),
                  25,
                  1,
                  windowRun(26),
                  2,
                  320,
                  true,
                  10,
                  100,
                  200},
        // At 29.97 frames a second the seconds pass at frames 30 and 60, strips 30 and
        // 60 at full size, which takes every frame once from the first. One column a
        // strip: 30 px a second, ticks every 0.2 s (6 px), labels every 5 s (150 px).
        ScaleCase{"NtscRateFifths",
                  {"-w", "1", "--native"},
                  small(70, "30000/1001"),
                  30000,
                  1001,
                  range(0, 69),
                  1,
                  48,
                  false,
                  20,
                  100,
                  500},
        // Four rows a strip: 120 px a second, ticks every 0.05 s, labels every second.
        ScaleCase{"NtscRateTwentiethsDownTheRows",
                  {"-w", "4", "--native", "--slit-y", "3"},
                  small(70, "30000/1001"),
                  30000,
                  1001,
                  range(0, 69),
                  4,
                  64,
                  true,
                  5,
                  50,
                  100},
        // From frame 0 at 25 px a second: labels at 0, 5 and 10 s, ticks every 0.2 s.
        ScaleCase{"FiveSecondsLabelled",
                  {"-w", "1", "--native", "--from", "0", "--to", "259"},
                  small(260, "25"),
                  25,
                  1,
                  range(0, 259),
                  1,
                  48,
                  false,
                  20,
                  100,
                  500},
        ScaleCase{"FiveSecondsLabelledDownTheRows",
                  {"-w", "1", "--native", "--slit-y", "20", "--from", "0", "--to", "259"},
                  small(260, "25"),
                  25,
                  1,
                  range(0, 259),
                  1,
                  64,
                  true,
                  20,
                  100,
                  500},
        // A race of 6 s at 100 frames a second, one column a frame: a label every
        // second, ticks every 0.05 s, counted from frame 125 (1.25 s), so that the
        // first label is -0:01 at frame 25.
        ScaleCase{"RaceFromItsStartFrame",
                  {"-w", "1", "--native"},
                  small(600, "100"),
                  100,
                  1,
                  range(0, 599),
                  1,
                  48,
                  false,
                  5,
                  50,
                  100,
                  125},
        // A barcode of 40 strips over 10.12 s: 3.85 px a second, so labels every
        // 30 s (15 s is 58 px), ticks every 2 s (7.7 px), the longer ones every 10 s.
        ScaleCase{"BarcodeInEqualStrips",
                  {"--native", "--barcode", "--strips", "40"},
                  small(260, "25"),
                  25,
                  1,
                  middles(260, 40),
                  1,
                  48,
                  false,
                  200,
                  1000,
                  3000}),
    [](const testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

TEST(TimeLabels, MinutesSecondsAndTheDecimalsTheStepNeeds) {
    using lumirack::scan::labelDecimals;
    using lumirack::scan::timeLabel;
    struct Row {
        long long hundredths;
        int decimals;
        const char* label;
    } rows[] = {
        {0, 0, "0:00"},       {1000, 0, "0:10"},        {6000, 0, "1:00"},
        {359900, 0, "59:59"}, {372300, 0, "1:02:03"},   {3600000, 0, "10:00:00"},
        {125, 2, "0:01.25"},  {150, 1, "0:01.5"},       {-50, 2, "-0:00.50"},
        {-100, 0, "-0:01"},   {372350, 1, "1:02:03.5"}, {5, 2, "0:00.05"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(timeLabel(r.hundredths, r.decimals), r.label) << r.hundredths;
    }
    EXPECT_EQ(labelDecimals(5), 2);
    EXPECT_EQ(labelDecimals(20), 1);
    EXPECT_EQ(labelDecimals(100), 0);
    EXPECT_EQ(labelDecimals(1500), 0);
}

}  // namespace
