// SPDX-License-Identifier: GPL-3.0-or-later
// Every kind of file lumirack-scan writes, and the window's BMP, as strict readers
// of other makers take them: pngcheck, ImageMagick, tiffinfo and vips accept each
// one without a warning, report its size, and decode it to the pixels the fixture
// frames put there, so that a file they accept with wrong pixels fails too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/scan_run.h"
#include "output/bmp/bmp_writer.h"
#include "support/command.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/results.h"
#include "support/temp_folder.h"

namespace {

using fixtures::quote;
using fixtures::Ran;
using fixtures::runCapturing;
using scantest::lossless;
using scantest::Outcome;
using scantest::scan;

// A picture as a reader decoded it: rows of width x R, G, B.
struct Decoded {
    int width = 0;
    int height = 0;
    std::string rgb;

    uint32_t pixel(int x, int y) const {  // as 0xFFRRGGBB
        const std::size_t at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        return 0xFF000000u | uint32_t(uint8_t(rgb[at])) << 16 |
               uint32_t(uint8_t(rgb[at + 1])) << 8 | uint8_t(rgb[at + 2]);
    }
};

std::string hex(uint32_t pixel) {
    std::ostringstream s;
    s << std::hex << std::setw(8) << std::setfill('0') << pixel;
    return s.str();
}

std::string described(const Ran& r) {
    return "exit " + std::to_string(r.status) + "\n" + r.out.substr(0, 2000) + "\n" +
           r.err.substr(0, 2000);
}

// The first size a reader prints, as `pattern` finds its width and height.
bool sizeIn(const std::string& text, const std::regex& pattern, int& width, int& height) {
    std::smatch m;
    if (!std::regex_search(text, m, pattern)) {
        return false;
    }
    width = std::stoi(m[1]);
    height = std::stoi(m[2]);
    return true;
}

// ImageMagick's view of page `page` of a file: it must read it without a warning,
// and its size as identify reports it must be the size it decodes.
Decoded magick(const std::string& path, int page) {
    Decoded d;
    const std::string file = quote(path + "[" + std::to_string(page) + "]");
    const Ran id = runCapturing("identify -regard-warnings -format '%w %h\\n' " + file);
    EXPECT_EQ(id.status, 0) << "identify " << path << ": " << described(id);
    EXPECT_EQ(id.err, "") << "identify " << path;
    if (!sizeIn(id.out, std::regex("^(\\d+) (\\d+)\n$"), d.width, d.height)) {
        ADD_FAILURE() << "identify " << path << " gives no size: " << described(id);
        return {};
    }
    const Ran raw = runCapturing("convert -regard-warnings " + file + " -depth 8 rgb:-");
    EXPECT_EQ(raw.status, 0) << "convert " << path << ": " << described(raw);
    EXPECT_EQ(raw.err, "") << "convert " << path;
    if (raw.out.size() != std::size_t(d.width) * std::size_t(d.height) * 3) {
        ADD_FAILURE() << "convert " << path << " decodes " << raw.out.size() << " bytes for "
                      << d.width << " x " << d.height;
        return {};
    }
    d.rgb = raw.out;
    return d;
}

// pngcheck checks every chunk's length and checksum and the compressed stream;
// the size it reports.
std::pair<int, int> pngcheckAccepts(const std::string& path) {
    const Ran r = runCapturing("pngcheck " + quote(path));
    EXPECT_EQ(r.status, 0) << "pngcheck " << path << ": " << described(r);
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("CRC error"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.rfind("OK: ", 0), 0u) << r.out;
    int w = 0;
    int h = 0;
    EXPECT_TRUE(sizeIn(r.out, std::regex("\\((\\d+)x(\\d+), 24-bit RGB"), w, h)) << r.out;
    return {w, h};
}

// tiffinfo reads and decompresses every page, vips loads each one and refuses at
// the first warning; both must report the pages ImageMagick decoded, and vips's
// pixels must be ImageMagick's.
void tiffReadersAccept(const std::string& path, const std::vector<Decoded>& pages) {
    const Ran info = runCapturing("tiffinfo -D " + quote(path));
    EXPECT_EQ(info.status, 0) << "tiffinfo " << path << ": " << described(info);
    EXPECT_EQ(info.err, "") << "tiffinfo " << path;
    std::size_t directories = 0;
    for (std::size_t at = info.out.find("TIFF Directory at offset"); at != std::string::npos;
         at = info.out.find("TIFF Directory at offset", at + 1)) {
        ++directories;
    }
    EXPECT_EQ(directories, pages.size()) << info.out;
    std::size_t at = 0;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        const std::string line = "Image Width: " + std::to_string(pages[k].width) +
                                 " Image Length: " + std::to_string(pages[k].height);
        at = info.out.find(line, at);
        ASSERT_NE(at, std::string::npos) << "tiffinfo's page " << k << ": " << line << " in\n"
                                         << info.out;
    }

    const Ran all = runCapturing("vipsheader -a " + quote(path));
    EXPECT_EQ(all.status, 0) << "vipsheader " << path << ": " << described(all);
    EXPECT_EQ(all.err, "") << "vipsheader " << path;
    const Ran n = runCapturing("vipsheader -f n-pages " + quote(path));
    EXPECT_EQ(n.out, std::to_string(pages.size()) + "\n") << described(n);
    for (std::size_t k = 0; k < pages.size(); ++k) {
        SCOPED_TRACE("vips, page " + std::to_string(k));
        const std::string page = quote(path + "[page=" + std::to_string(k) + ",fail_on=warning]");
        const Ran head = runCapturing("vipsheader " + page);
        EXPECT_EQ(head.status, 0) << described(head);
        int w = 0;
        int h = 0;
        ASSERT_TRUE(sizeIn(head.out, std::regex(": (\\d+)x(\\d+) uchar, 3 bands"), w, h))
            << described(head);
        EXPECT_EQ(w, pages[k].width);
        EXPECT_EQ(h, pages[k].height);
        const std::string raw = path + ".page.raw";
        const Ran save = runCapturing("vips rawsave " + page + " " + quote(raw));
        ASSERT_EQ(save.status, 0) << described(save);
        EXPECT_EQ(save.err, "");
        EXPECT_TRUE(fixtures::readFile(raw) == pages[k].rgb) << "vips decodes other pixels";
        std::filesystem::remove(raw);
    }
}

// The 2:1 box reduction of a page, sizes rounded up, a lone row or column of an
// odd size averaged alone, each mean rounded to the nearest.
Decoded reduced(const Decoded& below) {
    Decoded d;
    d.width = (below.width + 1) / 2;
    d.height = (below.height + 1) / 2;
    d.rgb.resize(std::size_t(d.width) * std::size_t(d.height) * 3);
    for (int y = 0; y < d.height; ++y) {
        for (int x = 0; x < d.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                unsigned sum = 0;
                unsigned count = 0;
                for (int by = 2 * y; by < std::min(below.height, 2 * y + 2); ++by) {
                    for (int bx = 2 * x; bx < std::min(below.width, 2 * x + 2); ++bx) {
                        sum += uint8_t(
                            below.rgb[(std::size_t(by) * std::size_t(below.width) + bx) * 3 + c]);
                        ++count;
                    }
                }
                d.rgb[(std::size_t(y) * std::size_t(d.width) + x) * 3 + c] =
                    char((sum + count / 2) / count);
            }
        }
    }
    return d;
}

testing::AssertionResult samePicture(const Decoded& got, const Decoded& want) {
    if (got.width != want.width || got.height != want.height) {
        return testing::AssertionFailure() << got.width << " x " << got.height << " instead of "
                                           << want.width << " x " << want.height;
    }
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            if (got.pixel(x, y) != want.pixel(x, y)) {
                return testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is " << hex(got.pixel(x, y))
                       << " instead of " << hex(want.pixel(x, y));
            }
        }
    }
    return testing::AssertionSuccess();
}

enum class Slit { Columns, Rows };

struct Kind {
    const char* name;
    std::vector<std::string> options;  // lumirack-scan's, before INPUT and OUTPUT
    std::string ext;                   // the output's
    int w, h, frames;                  // the lossless fixture
    Slit slit;
    int width;                   // the slit's
    std::vector<int> positions;  // the slit's first column or row; several: OUTPUT-P each
    int across;                  // the strips' extent across the time axis
    std::vector<int> strips;     // the frame each strip shows
    bool scale = false;          // a time scale beside the strips
    std::size_t pages = 1;
    // Made in pieces, by runs from frame 0 and from each of these frames on, then
    // joined with --join.
    std::vector<int> pieces = {};
};

void PrintTo(const Kind& k, std::ostream* os) {
    *os << k.name;
}

// The window's run over n frames: a step before each strip, the last frame twice.
// At full size (or from frame 0) every frame once, from the first: allOf().
std::vector<int> windowRun(int n) {
    std::vector<int> v;
    for (int k = 1; k < n; ++k) {
        v.push_back(k);
    }
    v.push_back(n - 1);
    return v;
}

std::vector<int> allOf(int n) {
    std::vector<int> v;
    for (int k = 0; k < n; ++k) {
        v.push_back(k);
    }
    return v;
}

// The strips of the image at slit position p are the fixture frames' own columns
// (or rows) there, pixel for pixel; the time scale, which the fixture does not
// tell, lies beyond them.
testing::AssertionResult stripsAreTheFrames(const Decoded& d, const Kind& k, int p) {
    const int along = k.width * int(k.strips.size());
    const bool columns = k.slit == Slit::Columns;
    const int w = columns ? along : k.across;
    const int h = columns ? k.across : along;
    // Along the time axis the strips alone; across it the scale's band too.
    const int gotAlong = columns ? d.width : d.height;
    const int gotAcross = columns ? d.height : d.width;
    if (gotAlong != along || (k.scale ? gotAcross <= k.across : gotAcross != k.across)) {
        return testing::AssertionFailure() << d.width << " x " << d.height << " for strips of " << w
                                           << " x " << h << (k.scale ? " and a scale" : "");
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int t = columns ? x : y;
            const int frame = k.strips[std::size_t(t / k.width)];
            const uint32_t want = columns
                                      ? fixtures::framePixel(frame, p + t % k.width, y, k.w, k.h)
                                      : fixtures::framePixel(frame, x, p + t % k.width, k.w, k.h);
            if (d.pixel(x, y) != want) {
                return testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is " << hex(d.pixel(x, y))
                       << " instead of frame " << frame << "'s " << hex(want);
            }
        }
    }
    return testing::AssertionSuccess();
}

std::string joined(const std::vector<int>& positions) {
    std::string s;
    for (int p : positions) {
        if (!s.empty()) {
            s += ',';
        }
        s += std::to_string(p);
    }
    return s;
}

class StrictReaders : public testing::TestWithParam<Kind> {};

TEST_P(StrictReaders, AcceptEveryFileAndDecodeTheFixturesPixels) {
    const Kind& k = GetParam();
    const fixtures::TempFolder dir("strict-readers");
    const std::string video = lossless(k.w, k.h, k.frames);
    const bool several = k.positions.size() > 1;
    std::vector<std::string> args = k.options;
    if (several) {
        args.insert(args.end(),
                    {k.slit == Slit::Columns ? "--slit-x" : "--slit-y", joined(k.positions)});
    }
    if (k.pieces.empty()) {
        args.insert(args.end(), {video, dir.path("out" + k.ext)});
        const Outcome r = scan(args);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.err, "");
    } else {
        std::vector<std::string> join{"--join", dir.path("out" + k.ext)};
        for (std::size_t i = 0; i <= k.pieces.size(); ++i) {
            const int from = i == 0 ? 0 : k.pieces[i - 1];
            const int to = i == k.pieces.size() ? k.frames - 1 : k.pieces[i] - 1;
            const std::string piece = dir.path("piece-" + std::to_string(i) + k.ext);
            std::vector<std::string> part = args;
            part.insert(part.end(),
                        {"--from", std::to_string(from), "--to", std::to_string(to), "--timecodes",
                         dir.path("piece-" + std::to_string(i) + ".csv"), video, piece});
            ASSERT_EQ(scan(part).status, 0);
            join.push_back(piece);
        }
        const Outcome r = scan(join);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.err, "");
    }

    for (int p : k.positions) {
        const std::string path =
            dir.path(several ? "out-" + std::to_string(p) + k.ext : "out" + k.ext);
        SCOPED_TRACE(path);
        const std::pair<int, int> checked =
            k.ext == ".png" ? pngcheckAccepts(path) : std::pair<int, int>{};
        std::vector<Decoded> pages;
        for (std::size_t page = 0; page < k.pages; ++page) {
            pages.push_back(magick(path, int(page)));
        }
        ASSERT_FALSE(pages[0].rgb.empty());
        EXPECT_TRUE(stripsAreTheFrames(pages[0], k, p));
        if (k.ext == ".png") {
            EXPECT_EQ(checked, std::make_pair(pages[0].width, pages[0].height))
                << "pngcheck's size against ImageMagick's";
        }
        if (k.ext == ".tif") {
            // ImageMagick sees no page past the last.
            const Ran id = runCapturing("identify -format '%p\\n' " + quote(path));
            EXPECT_EQ(std::size_t(std::count(id.out.begin(), id.out.end(), '\n')), k.pages)
                << id.out;
            for (std::size_t page = 1; page < k.pages; ++page) {
                EXPECT_TRUE(samePicture(pages[page], reduced(pages[page - 1])))
                    << "page " << page << " against the reduction of the one before";
            }
            tiffReadersAccept(path, pages);
        }
        if (k.scale) {
            // The scale is not the fixture's: it must be what the same run writes in
            // the other format, as ImageMagick decodes that.
            const std::string other = k.ext == ".bmp" ? ".png" : ".bmp";
            std::vector<std::string> twin = k.options;
            twin.insert(twin.end(), {video, dir.path("twin" + other)});
            ASSERT_EQ(scan(twin).status, 0);
            EXPECT_TRUE(samePicture(pages[0], magick(dir.path("twin" + other), 0)))
                << "against the " << other << " of the same run";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StrictReaders,
    testing::Values(
        // Panel strips are written to a BMP as they arrive.
        Kind{"BmpPanel",
             {"-w", "4"},
             ".bmp",
             320,
             240,
             12,
             Slit::Columns,
             4,
             {158},
             237,
             windowRun(12)},
        Kind{"BmpNative",
             {"--native", "-w", "3"},
             ".bmp",
             640,
             360,
             12,
             Slit::Columns,
             3,
             {319},
             360,
             allOf(12)},
        // With a scale the image is made in memory and written at the end.
        Kind{"BmpTimeScale",
             {"-w", "4", "--time-scale", "--from", "0", "--to", "11"},
             ".bmp",
             320,
             240,
             12,
             Slit::Columns,
             4,
             {158},
             237,
             allOf(12),
             true},
        Kind{"BmpSlitY",
             {"-w", "3", "--slit-y", "100"},
             ".bmp",
             320,
             240,
             12,
             Slit::Rows,
             3,
             {100},
             320,
             windowRun(12)},
        Kind{"BmpSeveralSlits",
             {"-w", "5"},
             ".bmp",
             320,
             240,
             12,
             Slit::Columns,
             5,
             {0, 315},
             237,
             windowRun(12)},
        Kind{"PngPanel",
             {"-w", "4"},
             ".png",
             320,
             240,
             12,
             Slit::Columns,
             4,
             {158},
             237,
             windowRun(12)},
        Kind{"PngNative",
             {"--native", "-w", "3"},
             ".png",
             640,
             360,
             12,
             Slit::Columns,
             3,
             {319},
             360,
             allOf(12)},
        Kind{"PngTimeScale",
             {"-w", "4", "--time-scale", "--from", "0", "--to", "11"},
             ".png",
             320,
             240,
             12,
             Slit::Columns,
             4,
             {158},
             237,
             allOf(12),
             true},
        Kind{"PngTimeScaleBesideRows",
             {"-w", "3", "--slit-y", "50", "--time-scale", "--from", "0", "--to", "11"},
             ".png",
             320,
             240,
             12,
             Slit::Rows,
             3,
             {50},
             320,
             allOf(12),
             true},
        Kind{"PngSlitY",
             {"--native", "-w", "2", "--slit-y", "358"},
             ".png",
             640,
             360,
             12,
             Slit::Rows,
             2,
             {358},
             640,
             allOf(12)},
        Kind{"PngSeveralSlits",
             {"--native", "-w", "3"},
             ".png",
             640,
             360,
             12,
             Slit::Columns,
             3,
             {637, 0},
             360,
             allOf(12)},
        // 1200 x 237 and a page of 600 x 119.
        Kind{"TiffPanel",
             {"-w", "100"},
             ".tif",
             320,
             240,
             12,
             Slit::Columns,
             100,
             {110},
             237,
             windowRun(12),
             false,
             2},
        // 2400 x 360 and reduced pages of 1200 and 600 columns.
        Kind{"TiffNative",
             {"--native", "-w", "200"},
             ".tif",
             640,
             360,
             12,
             Slit::Columns,
             200,
             {220},
             360,
             allOf(12),
             false,
             3},
        // 1080 x 360 each, and 540 x 180.
        Kind{"TiffSeveralSlits",
             {"--native", "-w", "90"},
             ".tif",
             640,
             360,
             12,
             Slit::Columns,
             90,
             {550, 0},
             360,
             allOf(12),
             false,
             2},
        // Joined from pieces: 1300 x 360 and 650 x 180, cut off the tiles' edges.
        Kind{"TiffJoined",
             {"--native", "-w", "100"},
             ".tif",
             640,
             360,
             13,
             Slit::Columns,
             100,
             {270},
             360,
             allOf(13),
             false,
             2,
             {3, 8}},
        Kind{"BmpJoined",
             {"--native", "-w", "3"},
             ".bmp",
             640,
             360,
             12,
             Slit::Columns,
             3,
             {319},
             360,
             allOf(12),
             false,
             1,
             {5}},
        Kind{"PngJoinedRows",
             {"--native", "-w", "2", "--slit-y", "300"},
             ".png",
             640,
             360,
             12,
             Slit::Rows,
             2,
             {300},
             640,
             allOf(12),
             false,
             1,
             {4, 9}}),
    [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

struct Size {
    const char* name;
    int32_t w, h;
};

void PrintTo(const Size& s, std::ostream* os) {
    *os << s.name;
}

class StrictReadersOfTheWindowsBmp : public testing::TestWithParam<Size> {};

// The window saves its result through a writer of its own; ImageMagick must read
// that file's every pixel where it stands.
TEST_P(StrictReadersOfTheWindowsBmp, ImageMagickDecodesEveryPixel) {
    const Size& s = GetParam();
    const fixtures::TempFolder dir("strict-readers-window");
    const std::string path = dir.path("window.bmp");
    lumirack::saveBmp(fixtures::patternImage(s.w, s.h), path);
    const Decoded d = magick(path, 0);
    ASSERT_EQ(d.width, s.w);
    ASSERT_EQ(d.height, s.h);
    for (int32_t y = 0; y < s.h; ++y) {
        for (int32_t x = 0; x < s.w; ++x) {
            ASSERT_EQ(d.pixel(x, y), fixtures::patternPixel(x, y)) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, StrictReadersOfTheWindowsBmp,
                         testing::Values(Size{"OnePixel", 1, 1}, Size{"OddSize", 7, 3},
                                         Size{"ThePanelsStrips", 320, 237}),
                         [](const testing::TestParamInfo<Size>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
