// SPDX-License-Identifier: GPL-3.0-or-later
// One conversion for every depth: the 8-bit strips of a picture whose chroma the
// converter filters (deeper than 8 bits, or coarser than 4:2:2) are its 16-bit ones
// rounded, FFmpeg's own conversion at its default filter, and a line down a column is
// the slit there at 8 bits as it is at 16. Noise makes every chroma sample differ from
// its neighbours, so that chroma taken from elsewhere, or by another filter, or cut
// off by a margin narrower than the filter reaches, shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/scan_images.h"
#include "cli/scan_run.h"
#include "support/command.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"

namespace {

using fixtures::quote;
using fixtures::runCapturing;

constexpr int kW = 200, kH = 136, kFrames = 3;
// The strips' first column and width: inside the picture, its cut's edges far from
// the picture's.
constexpr int kSlit = 37, kStripW = 50;
// The column a line runs down: inside the second column of squares.
constexpr int kColumn = 101;

struct Source {
    std::string name;
    std::string format;
    // FFmpeg's output the 8-bit strips are held against: gbrp16le rounded to 8 bits
    // for a source deeper than 8 bits (whose 16-bit strips are FFmpeg's gbrp16le), or
    // bgra for an 8-bit one (whose 16-bit strips are its 8-bit ones times 257).
    bool deep;
};

void PrintTo(const Source& s, std::ostream* os) {
    *os << s.name;
}

std::string videoOf(const Source& s) {
    return fixtures::makeVideo({"colour-depths-" + s.name + ".mkv",
                                kW,
                                kH,
                                kFrames,
                                "25",
                                {"-c:v", "ffv1", "-pix_fmt", s.format},
                                "format=yuv444p,noise=alls=24:allf=t,drawbox=x=60:y=30:w=41:h="
                                "51:color=0xE02090:t=fill,format=" +
                                    s.format});
}

// An image's samples as ImageMagick reads it at `depth` bits, red, green, blue.
std::vector<int> samplesOf(const std::string& path, int depth, int& width, int& height) {
    const fixtures::Ran id = runCapturing("identify -format '%w %h' " + quote(path));
    EXPECT_EQ(id.status, 0) << id.err;
    std::istringstream(id.out) >> width >> height;
    const fixtures::Ran raw = runCapturing("convert " + quote(path) + " -endian LSB -depth " +
                                           std::to_string(depth) + " rgb:-");
    EXPECT_EQ(raw.status, 0) << raw.err;
    std::vector<int> v;
    if (depth == 8) {
        for (char c : raw.out) {
            v.push_back(uint8_t(c));
        }
    } else {
        for (std::size_t i = 0; i + 1 < raw.out.size(); i += 2) {
            v.push_back(uint8_t(raw.out[i]) | uint8_t(raw.out[i + 1]) << 8);
        }
    }
    EXPECT_EQ(v.size(), std::size_t(width) * std::size_t(height) * 3) << path;
    return v;
}

// Every picture as FFmpeg converts it at its default filter to 8 bits a sample, red,
// green, blue: from gbrp16le rounded, or from bgra.
std::vector<std::vector<int>> ffmpegPictures(const std::string& video, bool deep) {
    const fixtures::Ran r =
        runCapturing("ffmpeg -nostdin -v error -i " + quote(video) + " -f rawvideo -pix_fmt " +
                     (deep ? "gbrp16le" : "bgra") + " -");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t plane = std::size_t(kW) * kH;
    const std::size_t frame = plane * (deep ? 6 : 4);
    std::vector<std::vector<int>> pictures;
    for (std::size_t at = 0; at + frame <= r.out.size(); at += frame) {
        const auto* b = reinterpret_cast<const uint8_t*>(r.out.data() + at);
        std::vector<int> rgb(plane * 3);
        for (std::size_t i = 0; i < plane; ++i) {
            if (deep) {
                // Planes of green, blue and red.
                const auto sample = [&](std::size_t p) {
                    const std::size_t o = (p * plane + i) * 2;
                    return (int(b[o] | b[o + 1] << 8) + 128) / 257;
                };
                rgb[3 * i] = sample(2);
                rgb[3 * i + 1] = sample(0);
                rgb[3 * i + 2] = sample(1);
            } else {
                rgb[3 * i] = b[4 * i + 2];
                rgb[3 * i + 1] = b[4 * i + 1];
                rgb[3 * i + 2] = b[4 * i];
            }
        }
        pictures.push_back(std::move(rgb));
    }
    return pictures;
}

struct Differences {
    int max = 0;
    double mean = 0;
    long count = 0;  // samples that differ
};

Differences compare(const std::vector<int>& got, const std::vector<int>& want) {
    Differences d;
    double sum = 0;
    const std::size_t n = std::min(got.size(), want.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int e = std::abs(got[i] - want[i]);
        d.max = std::max(d.max, e);
        d.count += e != 0;
        sum += e;
    }
    d.mean = n ? sum / double(n) : 0;
    return d;
}

std::string describe(const Differences& d) {
    return "max " + std::to_string(d.max) + ", mean " + std::to_string(d.mean) + ", " +
           std::to_string(d.count) + " samples differ";
}

class ColourDepths : public testing::TestWithParam<Source> {};

// The strips at 8 bits are those at 16 rounded, sample by sample, and FFmpeg's own
// conversion of the same columns.
TEST_P(ColourDepths, EightBitsAreTheSixteenRoundedAndFfmpegs) {
    const Source& s = GetParam();
    const std::string video = videoOf(s);
    fixtures::TempFolder dir("colour-depths");
    const std::vector<std::string> options = {
        "--quiet", "--native", "-w", std::to_string(kStripW), "--slit-x", std::to_string(kSlit)};
    ASSERT_EQ(scantest::scan(scantest::with(options, {video, dir.path("e.png")})).status, 0);
    const scantest::Outcome r =
        scantest::scan(scantest::with(options, {"--depth", "16", video, dir.path("d.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    int w8 = 0, h8 = 0, w16 = 0, h16 = 0;
    const std::vector<int> eight = samplesOf(dir.path("e.png"), 8, w8, h8);
    std::vector<int> rounded = samplesOf(dir.path("d.png"), 16, w16, h16);
    ASSERT_EQ(w8, kFrames * kStripW);
    ASSERT_EQ(h8, kH);
    ASSERT_EQ(w16, w8);
    ASSERT_EQ(h16, h8);
    for (int& v : rounded) {
        v = (v + 128) / 257;
    }
    const Differences depths = compare(eight, rounded);
    EXPECT_EQ(depths.max, 0) << "8 bits against 16 rounded: " << describe(depths);
    testing::Test::RecordProperty("against 16 bits rounded", describe(depths));

    const std::vector<std::vector<int>> pictures = ffmpegPictures(video, s.deep);
    ASSERT_EQ(int(pictures.size()), kFrames);
    std::vector<int> want;
    for (int y = 0; y < kH; ++y) {
        for (int k = 0; k < kFrames; ++k) {
            const auto row =
                pictures[std::size_t(k)].begin() + (std::ptrdiff_t(y) * kW + kSlit) * 3;
            want.insert(want.end(), row, row + kStripW * 3);
        }
    }
    const Differences ffmpeg = compare(eight, want);
    EXPECT_EQ(ffmpeg.max, 0) << "8 bits against FFmpeg's: " << describe(ffmpeg);
    testing::Test::RecordProperty("against FFmpeg", describe(ffmpeg));
}

// A line down a column takes the squares it passes only; at 8 bits as at 16 its
// samples are the slit's there, which converts the whole column.
TEST_P(ColourDepths, LineDownAColumnIsTheSlitAtEitherDepth) {
    const std::string video = videoOf(GetParam());
    fixtures::TempFolder dir("colour-depths-line");
    const std::string line =
        std::to_string(kColumn) + ",0," + std::to_string(kColumn) + "," + std::to_string(kH - 1);
    for (const std::string depth : {"8", "16"}) {
        SCOPED_TRACE("--depth " + depth);
        const std::vector<std::string> options = {"--quiet", "--native", "--depth", depth};
        ASSERT_EQ(scantest::scan(scantest::with(options, {"--line", line, video,
                                                          dir.path("l" + depth + ".png")}))
                      .status,
                  0);
        ASSERT_EQ(
            scantest::scan(scantest::with(options, {"-w", "1", "--slit-x", std::to_string(kColumn),
                                                    video, dir.path("s" + depth + ".png")}))
                .status,
            0);
        int wl = 0, hl = 0, ws = 0, hs = 0;
        const int bits = std::stoi(depth);
        const std::vector<int> got = samplesOf(dir.path("l" + depth + ".png"), bits, wl, hl);
        const std::vector<int> slit = samplesOf(dir.path("s" + depth + ".png"), bits, ws, hs);
        ASSERT_EQ(wl, kFrames);
        ASSERT_EQ(ws, kFrames);
        ASSERT_EQ(hl, kH);
        ASSERT_EQ(hs, kH);
        const Differences d = compare(got, slit);
        EXPECT_EQ(d.max, 0) << describe(d);
        testing::Test::RecordProperty("line against slit at " + depth, describe(d));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ColourDepths,
    testing::Values(Source{"yuv420p10", "yuv420p10le", true},
                    Source{"yuv422p10", "yuv422p10le", true},
                    Source{"yuv444p12", "yuv444p12le", true},
                    // Chroma of every fourth column and row, as the codecs of its time
                    // that keep 4:1:0 give it: filtered across as well as down.
                    Source{"yuv410p", "yuv410p", false},
                    // What FFmpeg's converter gives 8-bit 4:2:0 takes no filter: each
                    // pair of pixels its chroma sample, at either depth.
                    Source{"yuv420p", "yuv420p", false}),
    [](const testing::TestParamInfo<Source>& i) { return i.param.name; });

}  // namespace
