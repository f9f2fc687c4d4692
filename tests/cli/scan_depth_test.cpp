// SPDX-License-Identifier: GPL-3.0-or-later
// lumirack-scan --depth 16: strips of 16 bits a sample, cut from the decoded picture
// at 16 bits, written to PNG and TIFF (pyramid included) as grey for a grey video and
// RGB for any other. The samples are checked, as ImageMagick reads the files, against
// FFmpeg's own gray16le or gbrp16le (planar RGB) decode of fixtures whose samples
// fill all 16 (or 10, 12) bits, and an 8-bit video's against its 8-bit decode times
// 257; the refusals come before any step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/line_samples.h"
#include "cli/scan_images.h"
#include "cli/scan_run.h"
#include "support/command.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"

namespace {

using fixtures::quote;
using fixtures::runCapturing;
using scantest::lossless;
using scantest::Outcome;
using scantest::scan;
using scantest::with;

constexpr int kW = 48, kH = 20, kFrames = 5;

// An image of 16-bit samples, `channels` a pixel, row by row.
struct Deep {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint16_t> samples;
    uint16_t at(int x, int y, int c) const {
        return samples[(std::size_t(y) * width + x) * channels + c];
    }
};

std::vector<uint16_t> littleEndian(const std::string& bytes) {
    std::vector<uint16_t> v;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        v.push_back(uint16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    }
    return v;
}

// Every frame of the video as FFmpeg decodes it to `format` (gray16le, or gbrp16le
// put here as red, green, blue; or gray, rgb24 for 8 bits, widened here times 257).
std::vector<Deep> ffmpegFrames(const std::string& video, const std::string& format, int w = kW,
                               int h = kH) {
    const fixtures::Ran r = runCapturing("ffmpeg -nostdin -v error -i " + quote(video) +
                                         " -f rawvideo -pix_fmt " + format + " -");
    EXPECT_EQ(r.status, 0) << r.err;
    const bool grey = format.rfind("gray", 0) == 0;
    const bool eight = format == "gray" || format == "rgb24";
    const int channels = grey ? 1 : 3;
    std::vector<uint16_t> all;
    if (eight) {
        for (char c : r.out) {
            all.push_back(uint16_t(uint8_t(c) * 257));
        }
    } else {
        all = littleEndian(r.out);
    }
    const std::size_t frame = std::size_t(w) * h * channels;
    if (format == "gbrp16le") {
        // Planes of green, blue and red, a frame after another.
        const std::size_t plane = std::size_t(w) * h;
        std::vector<uint16_t> packed(all.size());
        for (std::size_t at = 0; at + frame <= all.size(); at += frame) {
            for (std::size_t i = 0; i < plane; ++i) {
                packed[at + 3 * i] = all[at + 2 * plane + i];
                packed[at + 3 * i + 1] = all[at + i];
                packed[at + 3 * i + 2] = all[at + plane + i];
            }
        }
        all = std::move(packed);
    }
    std::vector<Deep> frames;
    for (std::size_t at = 0; at + frame <= all.size(); at += frame) {
        frames.push_back(
            Deep{w,
                 h,
                 channels,
                 {all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(at + frame)}});
    }
    return frames;
}

// Page `page` of an image as ImageMagick reads it, 16 bits a sample.
Deep readDeep(const std::string& path, int channels, int page = 0) {
    const std::string file = quote(path + "[" + std::to_string(page) + "]");
    const fixtures::Ran id = runCapturing("identify -format '%w %h %z' " + file);
    EXPECT_EQ(id.status, 0) << id.err;
    Deep image;
    int depth = 0;
    std::istringstream(id.out) >> image.width >> image.height >> depth;
    EXPECT_EQ(depth, 16) << path;
    image.channels = channels;
    const fixtures::Ran raw = runCapturing("convert " + file + " -endian LSB -depth 16 " +
                                           (channels == 1 ? "gray:-" : "rgb:-"));
    EXPECT_EQ(raw.status, 0) << raw.err;
    image.samples = littleEndian(raw.out);
    EXPECT_EQ(image.samples.size(), std::size_t(image.width) * image.height * channels);
    return image;
}

testing::AssertionResult sameSamples(const Deep& got, const Deep& want) {
    if (got.width != want.width || got.height != want.height || got.channels != want.channels) {
        return testing::AssertionFailure()
               << "size " << got.width << " x " << got.height << " x " << got.channels
               << ", expected " << want.width << " x " << want.height << " x " << want.channels;
    }
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            for (int c = 0; c < got.channels; ++c) {
                if (got.at(x, y, c) != want.at(x, y, c)) {
                    return testing::AssertionFailure()
                           << "sample " << c << " of (" << x << ", " << y << ") is "
                           << got.at(x, y, c) << ", expected " << want.at(x, y, c);
                }
            }
        }
    }
    return testing::AssertionSuccess();
}

// The fixture's frames coded without loss in `format`, the last filter giving the
// samples values that only the full depth holds.
std::string deepVideo(const std::string& format, const std::string& filter, int frames = kFrames) {
    return fixtures::makeVideo({"deep-" + format + ".mkv",
                                kW,
                                kH,
                                frames,
                                "25",
                                {"-c:v", "ffv1", "-pix_fmt", format},
                                filter});
}

const char kGrey16[] = "format=gray16le,geq=lum='mod(lum(X,Y)+X*97+Y*13,65536)'";
const char kGrey10[] = "format=gray10le,geq=lum='mod(lum(X,Y)+X*3+Y,1024)'";
const char kGrey12[] = "format=gray12le,geq=lum='mod(lum(X,Y)+X*7+Y*3,4096)'";

struct DepthCase {
    const char* name;
    std::string format;  // the fixture's
    std::string filter;
    std::string decode;  // FFmpeg's output format the strips are checked against
    int position;        // the slit's column (row with `rows`)
    int width;
    bool rows;
    const char* reduce;  // nullptr: none
    const char* extension;
};

void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << c.name;
}

// The strips of a still slit at `position`, w wide, folded or not, from the frames.
Deep slitStrips(const DepthCase& c, const std::vector<Deep>& frames) {
    const int n = int(frames.size());
    const int ch = frames.front().channels;
    const int step = c.reduce ? 1 : c.width;
    const int across = c.rows ? kW : kH;
    Deep out{c.rows ? across : n * step, c.rows ? n * step : across, ch, {}};
    out.samples.assign(std::size_t(out.width) * out.height * ch, 0);
    for (int i = 0; i < n; ++i) {
        for (int a = 0; a < across; ++a) {
            for (int k = 0; k < step; ++k) {
                for (int s = 0; s < ch; ++s) {
                    std::vector<uint64_t> band;
                    for (int j = 0; j < c.width; ++j) {
                        const int p = c.position + (c.reduce ? j : k);
                        band.push_back(c.rows ? frames[i].at(a, p, s) : frames[i].at(p, a, s));
                        if (!c.reduce) {
                            break;
                        }
                    }
                    uint64_t v = band.front();
                    if (c.reduce && std::string(c.reduce) == "max") {
                        v = *std::max_element(band.begin(), band.end());
                    } else if (c.reduce) {
                        uint64_t sum = 0;
                        for (uint64_t b : band) {
                            sum += b;
                        }
                        v = (sum + band.size() / 2) / band.size();
                    }
                    const int along = i * step + k;
                    const int x = c.rows ? a : along, y = c.rows ? along : a;
                    out.samples[(std::size_t(y) * out.width + x) * ch + s] = uint16_t(v);
                }
            }
        }
    }
    return out;
}

class ScanDepth : public testing::TestWithParam<DepthCase> {};

// Every sample of every strip is FFmpeg's own at 16 bits (cut from inside a wide
// enough picture, where the converter filters chroma across the cut's columns).
TEST_P(ScanDepth, SamplesAreFfmpegsAtSixteenBits) {
    const DepthCase& c = GetParam();
    fixtures::TempFolder dir("depth");
    const std::string video =
        c.format == "bgr0" ? lossless(kW, kH, kFrames) : deepVideo(c.format, c.filter);
    std::vector<std::string> options = {"--quiet",
                                        "--native",
                                        "--depth",
                                        "16",
                                        "-w",
                                        std::to_string(c.width),
                                        c.rows ? "--slit-y" : "--slit-x",
                                        std::to_string(c.position)};
    if (c.reduce) {
        options = with(options, {"--reduce", c.reduce});
    }
    const std::string out = dir.path(std::string("d") + c.extension);
    const Outcome r = scan(with(options, {video, out}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Deep> frames = ffmpegFrames(video, c.decode);
    ASSERT_EQ(int(frames.size()), kFrames);
    const Deep got = readDeep(out, frames.front().channels);
    EXPECT_TRUE(sameSamples(got, slitStrips(c, frames)));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ScanDepth,
    testing::Values(
        DepthCase{"Grey16ToPng", "gray16le", kGrey16, "gray16le", 9, 3, false, nullptr, ".png"},
        DepthCase{"Grey16ToTiff", "gray16le", kGrey16, "gray16le", 30, 4, false, nullptr, ".tif"},
        DepthCase{"Grey16RowsByMean", "gray16le", kGrey16, "gray16le", 4, 5, true, "mean", ".png"},
        DepthCase{"Grey16ByMaxToTiff", "gray16le", kGrey16, "gray16le", 0, 7, false, "max", ".tif"},
        DepthCase{"Grey10ToPng", "gray10le", kGrey10, "gray16le", 17, 2, false, nullptr, ".png"},
        DepthCase{"Grey12ToTiff", "gray12le", kGrey12, "gray16le", 21, 3, false, nullptr, ".tif"},
        DepthCase{"Rgb10ToTiff", "gbrp10le", "format=gbrp10le", "gbrp16le", 33, 3, false, nullptr,
                  ".tif"},
        DepthCase{"Yuv10CutInsideThePicture", "yuv420p10le", "format=yuv420p10le", "gbrp16le", 33,
                  6, false, nullptr, ".png"},
        DepthCase{"Yuv10ByMeanRows", "yuv420p10le", "format=yuv420p10le", "gbrp16le", 11, 3, true,
                  "mean", ".png"},
        DepthCase{"Rgb8TimesTwoFiftySeven", "bgr0", "", "rgb24", 5, 3, false, nullptr, ".tif"},
        DepthCase{"Grey8TimesTwoFiftySeven", "gray", "format=gray", "gray", 12, 2, false, "max",
                  ".png"}),
    [](const testing::TestParamInfo<DepthCase>& i) { return std::string(i.param.name); });

// The fixtures hold what 8 bits cannot: a check that passes on 8-bit samples
// widened would prove nothing.
TEST(ScanDepthFixtures, UseTheFullDepth) {
    for (const auto& [format, filter, decode] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"gray16le", kGrey16, "gray16le"},
             {"gray10le", kGrey10, "gray16le"},
             {"gray12le", kGrey12, "gray16le"},
             {"gbrp10le", "format=gbrp10le", "gbrp16le"},
             {"yuv420p10le", "format=yuv420p10le", "gbrp16le"}}) {
        const std::vector<Deep> frames = ffmpegFrames(deepVideo(format, filter), decode);
        ASSERT_FALSE(frames.empty());
        const auto& s = frames.front().samples;
        EXPECT_TRUE(std::any_of(s.begin(), s.end(), [](uint16_t v) { return v % 257 != 0; }))
            << format;
    }
}

// A 16-bit run of an 8-bit video is its 8-bit run widened, sample by sample.
TEST(ScanDepthOfEightBits, IsTheEightBitRunTimesTwoFiftySeven) {
    fixtures::TempFolder dir("depth-eight");
    const std::string video = lossless(kW, kH, kFrames);
    const std::vector<std::string> options = {"--quiet", "--native", "-w", "4", "--slit-x", "20"};
    ASSERT_EQ(scan(with(options, {video, dir.path("e.png")})).status, 0);
    const Outcome r = scan(with(options, {"--depth", "16", video, dir.path("d.png")}));
    ASSERT_EQ(r.status, 0) << r.err;
    const scantest::Image eight = scantest::readWithMagick(dir.path("e.png"));
    Deep widened{eight.width, eight.height, 3, {}};
    for (uint32_t p : eight.pixels) {
        for (int shift : {16, 8, 0}) {
            widened.samples.push_back(uint16_t(((p >> shift) & 0xFF) * 257));
        }
    }
    EXPECT_TRUE(sameSamples(readDeep(dir.path("d.png"), 3), widened));
    // And --depth 8 is the default, byte for byte.
    ASSERT_EQ(scan(with(options, {"--depth", "8", video, dir.path("8.png")})).status, 0);
    EXPECT_EQ(fixtures::readFile(dir.path("8.png")), fixtures::readFile(dir.path("e.png")));
}

// The strict readers take the files as they are: pngcheck a 16-bit grey or RGB PNG,
// tiffinfo every page of a TIFF (decompressed) of 16 bits a sample, grey or RGB, and
// vips each page, refusing at the first warning, with ImageMagick's samples.
TEST(ScanDepthFiles, AreWhatStrictReadersExpect) {
    fixtures::TempFolder dir("depth-files");
    const std::string grey = deepVideo("gray16le", kGrey16, 30);
    const std::string colour = deepVideo("gbrp10le", "format=gbrp10le", 30);
    for (const auto& [video, name, channels, png, tiff] :
         std::vector<std::tuple<std::string, std::string, int, std::string, std::string>>{
             {grey, "g", 1, "16-bit grayscale", "min-is-black"},
             {colour, "c", 3, "48-bit RGB", "RGB color"}}) {
        SCOPED_TRACE(name);
        // 30 strips of 40 columns: an image of 1200 and a reduced page of 600.
        const std::vector<std::string> options = {"--quiet", "--native", "--depth", "16",
                                                  "-w",      "40",       video};
        ASSERT_EQ(scan(with(options, {dir.path(name + ".png")})).status, 0);
        ASSERT_EQ(scan(with(options, {dir.path(name + ".tif")})).status, 0);
        const fixtures::Ran p = runCapturing("pngcheck " + quote(dir.path(name + ".png")));
        EXPECT_EQ(p.status, 0) << p.out << p.err;
        EXPECT_NE(p.out.find("(1200x20, " + png), std::string::npos) << p.out;
        const fixtures::Ran t = runCapturing("tiffinfo -D " + quote(dir.path(name + ".tif")));
        EXPECT_EQ(t.status, 0) << t.err;
        EXPECT_EQ(t.err, "");
        for (const std::string& size : std::vector<std::string>{
                 "Image Width: 1200 Image Length: 20", "Image Width: 600 Image Length: 10",
                 "Bits/Sample: 16", tiff}) {
            EXPECT_NE(t.out.find(size), std::string::npos) << size << " in\n" << t.out;
        }
        for (int page = 0; page < 2; ++page) {
            const std::string vipsPage = quote(
                dir.path(name + ".tif") + "[page=" + std::to_string(page) + ",fail_on=warning]");
            const fixtures::Ran head = runCapturing("vipsheader " + vipsPage);
            EXPECT_EQ(head.status, 0) << head.err;
            EXPECT_NE(head.out.find("ushort, " + std::to_string(channels) + " band"),
                      std::string::npos)
                << head.out;
            const std::string raw = dir.path(name + ".raw");
            const fixtures::Ran save = runCapturing("vips rawsave " + vipsPage + " " + quote(raw));
            ASSERT_EQ(save.status, 0) << save.err;
            EXPECT_TRUE(littleEndian(fixtures::readFile(raw)) ==
                        readDeep(dir.path(name + ".tif"), channels, page).samples)
                << "vips decodes other samples than ImageMagick, page " << page;
        }
        EXPECT_TRUE(sameSamples(readDeep(dir.path(name + ".png"), channels),
                                readDeep(dir.path(name + ".tif"), channels)));
    }
}

// Several slits, a line and a TIFF's reduced page: each image has the samples its
// cut takes at 16 bits, and the reduced page is the 2 x 2 means of the image.
TEST(ScanDepthCuts, SlitsLinesAndPyramid) {
    fixtures::TempFolder dir("depth-cuts");
    const std::string video = deepVideo("gray16le", kGrey16);
    const std::vector<Deep> frames = ffmpegFrames(video, "gray16le");
    ASSERT_EQ(int(frames.size()), kFrames);

    const Outcome many = scan({"--quiet", "--native", "--depth", "16", "-w", "2", "--slit-x",
                               "3,40", video, dir.path("s.tif")});
    ASSERT_EQ(many.status, 0) << many.err;
    for (int position : {3, 40}) {
        const DepthCase c{"", "", "", "", position, 2, false, nullptr, ""};
        EXPECT_TRUE(sameSamples(readDeep(dir.path("s-" + std::to_string(position) + ".tif"), 1),
                                slitStrips(c, frames)))
            << "slit " << position;
    }

    // A line down column 6 is the slit there; one at an angle blends its four pixels
    // at 16 bits (one sample a pixel along it: (0, 0), (0.6, 0.8), ...).
    ASSERT_EQ(scan({"--quiet", "--native", "--depth", "16", "--line", "6,0,6,19", video,
                    dir.path("l.png")})
                  .status,
              0);
    const DepthCase down{"", "", "", "", 6, 1, false, nullptr, ""};
    EXPECT_TRUE(sameSamples(readDeep(dir.path("l.png"), 1), slitStrips(down, frames)));
    ASSERT_EQ(scan({"--quiet", "--native", "--depth", "16", "--line", "0,0,3,4", video,
                    dir.path("a.png")})
                  .status,
              0);
    const Deep angled = readDeep(dir.path("a.png"), 1);
    ASSERT_EQ(angled.height, 6);
    for (int i = 0; i < kFrames; ++i) {
        for (int j = 0; j < 6; ++j) {
            const double x = 0.6 * j, y = 0.8 * j;
            const long X = std::lround(x * 256), Y = std::lround(y * 256);
            const int x0 = int(X / 256), y0 = int(Y / 256);
            const uint64_t fx = uint64_t(X % 256), fy = uint64_t(Y % 256);
            const auto s = [&](int px, int py) { return uint64_t(frames[i].at(px, py, 0)); };
            const uint64_t sum = (256 - fx) * (256 - fy) * s(x0, y0) +
                                 fx * (256 - fy) * s(std::min(x0 + 1, kW - 1), y0) +
                                 (256 - fx) * fy * s(x0, std::min(y0 + 1, kH - 1)) +
                                 fx * fy * s(std::min(x0 + 1, kW - 1), std::min(y0 + 1, kH - 1));
            EXPECT_EQ(angled.at(i, j, 0), uint16_t((sum + 32768) / 65536))
                << "frame " << i << " sample " << j;
        }
    }
}

// A line across several squares of a 10-bit picture, whose converter filters chroma
// across rows and columns: only the squares it passes are converted, in runs with
// margins around them, and its samples are the whole picture's as FFmpeg decodes
// it at 16 bits. Noise makes every chroma sample differ from its neighbours, so that
// a margin narrower than the filter reaches shows at the squares' edges.
struct DeepLineCase {
    std::string name;
    std::string format;
    std::string filter;
};

void PrintTo(const DeepLineCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanDepthLine : public ::testing::TestWithParam<DeepLineCase> {};

TEST_P(ScanDepthLine, AcrossSquaresIsTheWholePictures) {
    const DeepLineCase& param = GetParam();
    fixtures::TempFolder dir("depth-line");
    const int w = 200, h = 136;
    const std::string video = fixtures::makeVideo({"deep-line-" + param.name + ".mkv",
                                                   w,
                                                   h,
                                                   3,
                                                   "25",
                                                   {"-c:v", "ffv1", "-pix_fmt", param.format},
                                                   param.filter});
    const std::vector<scantest::Point> points = {{3, 2}, {196, 130}, {100, 5}, {64, 64}, {10, 127}};
    const Outcome r = scan({"--quiet", "--native", "--depth", "16", "--line",
                            "3,2,196,130,100,5,64,64,10,127", video, dir.path("l.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Deep> frames = ffmpegFrames(video, "gbrp16le", w, h);
    ASSERT_EQ(frames.size(), 3u);
    const std::vector<scantest::Sample> samples = scantest::walk(points);
    Deep want{int(frames.size()), int(samples.size()), 3, {}};
    want.samples.resize(std::size_t(want.width) * want.height * 3);
    for (int i = 0; i < want.width; ++i) {
        for (int j = 0; j < want.height; ++j) {
            for (int c = 0; c < 3; ++c) {
                const Deep& f = frames[std::size_t(i)];
                want.samples[(std::size_t(j) * want.width + i) * 3 + c] =
                    uint16_t(scantest::bilinear(
                        w, h, samples[std::size_t(j)].at.x, samples[std::size_t(j)].at.y,
                        [&](int x, int y) { return uint64_t(f.at(x, y, c)); }));
            }
        }
    }
    EXPECT_TRUE(sameSamples(readDeep(dir.path("l.tif"), 3), want));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ScanDepthLine,
    ::testing::Values(DeepLineCase{"bands420", "yuv420p10le", "format=yuv420p10le"},
                      DeepLineCase{"noise420", "yuv420p10le",
                                   "format=yuv444p,noise=alls=24:allf=t,format=yuv420p10le"},
                      DeepLineCase{"noise422", "yuv422p10le",
                                   "format=yuv444p,noise=alls=24:allf=t,format=yuv422p10le"}),
    [](const ::testing::TestParamInfo<DeepLineCase>& i) { return i.param.name; });

// A TIFF result wider than 1024 columns holds a reduced page after the image, of 16
// bits a sample too: each sample the mean of the 2 x 2 below it, halves rounded up.
TEST(ScanDepthPyramid, ReducedPageIsTheImagesMeans) {
    fixtures::TempFolder dir("depth-pyramid");
    const std::string video = deepVideo("gray16le", kGrey16, 30);
    // 30 strips of 40 columns: 1200 columns, and a reduced page of 600.
    const Outcome r = scan({"--quiet", "--native", "--depth", "16", "-w", "40", "--slit-x", "3",
                            video, dir.path("p.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    const fixtures::Ran info = runCapturing("tiffinfo " + quote(dir.path("p.tif")));
    EXPECT_NE(info.out.find("Image Width: 600 Image Length: 10"), std::string::npos) << info.out;
    const Deep image = readDeep(dir.path("p.tif"), 1, 0);
    const Deep reduced = readDeep(dir.path("p.tif"), 1, 1);
    ASSERT_EQ(image.width, 1200);
    ASSERT_EQ(image.height, kH);
    Deep means{600, kH / 2, 1, {}};
    for (int y = 0; y < means.height; ++y) {
        for (int x = 0; x < means.width; ++x) {
            const unsigned sum = unsigned(image.at(2 * x, 2 * y, 0)) +
                                 image.at(2 * x + 1, 2 * y, 0) + image.at(2 * x, 2 * y + 1, 0) +
                                 image.at(2 * x + 1, 2 * y + 1, 0);
            means.samples.push_back(uint16_t((sum + 2) / 4));
        }
    }
    EXPECT_TRUE(sameSamples(reduced, means));
}

struct RefusalCase {
    const char* name;
    std::vector<std::string> options;
    const char* output;
    std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanDepthRefusals : public testing::TestWithParam<RefusalCase> {};

// Usage errors, before anything is opened or written.
TEST_P(ScanDepthRefusals, AreUsageErrors) {
    const RefusalCase& c = GetParam();
    fixtures::TempFolder dir("depth-refused");
    const Outcome r = scan(with(c.options, {lossless(kW, kH, kFrames), dir.path(c.output)}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "lumirack-scan: " + c.message +
                         "\nTry 'lumirack-scan --help' for more information.\n");
    EXPECT_TRUE(dir.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ScanDepthRefusals,
    testing::Values(
        RefusalCase{"Bmp",
                    {"--native", "--depth", "16"},
                    "d.bmp",
                    "--depth 16 cannot be written to a BMP file, which holds 8 bits a channel: "
                    "write PNG or TIFF (--png, --tiff, or an OUTPUT ending in .png or .tif)"},
        RefusalCase{"TwelveBits",
                    {"--native", "--depth", "12"},
                    "d.png",
                    "option --depth takes 8 or 16 bits a channel, not 12 (with --video, it is "
                    "the delay of a time-displaced video)"},
        RefusalCase{"NotANumber",
                    {"--native", "--depth", "deep"},
                    "d.png",
                    "option --depth takes a number, not 'deep'"},
        RefusalCase{"InThePanel",
                    {"--depth", "16"},
                    "d.png",
                    "--depth 16 needs --native: the panel's pictures have 8 bits a channel"},
        RefusalCase{"WithATimeScale",
                    {"--native", "--depth", "16", "--time-scale"},
                    "d.png",
                    "--time-scale cannot be drawn on an image of 16 bits a channel"}),
    [](const testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

}  // namespace
