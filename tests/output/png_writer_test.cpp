// SPDX-License-Identifier: GPL-3.0-or-later
// The scanner's PNG files, read back by FFmpeg's own PNG decoder: every pixel as it
// was, whichever of PNG's five row filters each row took, in one chunk of the
// compressed stream or in many.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>

#include "output/join/piece_file.h"
#include "output/join/piece_pixels.h"
#include "output/png/png_writer.h"
#include "slitscan/result_image.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"

using namespace lumirack;

namespace {

enum class Pattern { Noise, Steps, Flat };

struct Row {
    const char* name;
    int32_t width;
    int32_t height;
    Pattern pattern;
};

void PrintTo(const Row& r, std::ostream* os) {
    *os << r.name;
}

// Pixels that differ from their neighbours in ways that suit different filters:
// ramps along the row and down it, diagonals, sparse ones among zeros, and faint noise or loud.
ResultImage imageOf(const Row& r) {
    ResultImage image(r.width, r.height);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < r.height; ++y) {
        for (int32_t x = 0; x < r.width; ++x) {
            seed = seed * 1103515245u + 12345u;
            uint32_t v = 0;
            switch (r.pattern) {
                case Pattern::Noise:
                    v = seed >> 8;
                    break;
                case Pattern::Steps:
                    switch ((y / 7) % 5) {
                        case 0:
                            v = uint32_t(x * 3) << 16 | uint32_t(x) << 8 | uint32_t(y);
                            break;
                        case 1:
                            v = uint32_t(y * 5) << 16 | uint32_t(y) << 8 | uint32_t(x / 9);
                            break;
                        case 2:
                            v = uint32_t(x + y) * 0x010203u;
                            break;
                        case 3:  // mostly zeros: left as they are
                            v = (seed >> 8) & (seed >> 16) & 0x010101u;
                            break;
                        default:
                            v = (seed >> 8) & 0x0F0F0Fu;
                            break;
                    }
                    break;
                case Pattern::Flat:
                    v = 0x336699;
                    break;
            }
            image.row(y)[x] = 0xFF000000u | (v & 0xFFFFFFu);
        }
    }
    return image;
}

uint32_t bigEndian(const std::string& b, std::size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

// The file's compressed chunks and the filter each row was given.
struct Inside {
    int chunks = 0;
    std::set<int> filters;
};

Inside inside(const std::string& png, int32_t width, int32_t height) {
    Inside in;
    std::string stream;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const uint32_t size = bigEndian(png, at);
        if (png.compare(at + 4, 4, "IDAT") == 0) {
            ++in.chunks;
            stream += png.substr(at + 8, size);
        }
        at += 12 + size;
    }
    const std::size_t rowBytes = std::size_t(width) * 3 + 1;
    std::string rows(rowBytes * std::size_t(height), '\0');
    uLongf length = uLongf(rows.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &length,
                         reinterpret_cast<const Bytef*>(stream.data()), uLong(stream.size())),
              Z_OK);
    EXPECT_EQ(length, rows.size());
    for (int32_t y = 0; y < height; ++y) {
        in.filters.insert(uint8_t(rows[std::size_t(y) * rowBytes]));
    }
    return in;
}

class PngFile : public testing::TestWithParam<Row> {};

TEST_P(PngFile, ReadsBackAsTheImage) {
    const Row& r = GetParam();
    const fixtures::TempFolder dir("png-writer");
    const std::string png = dir.path("out.png");
    const std::string raw = dir.path("out.rgb");
    const ResultImage image = imageOf(r);
    scan::savePng(image, png);
    ASSERT_EQ(fixtures::run("ffmpeg -nostdin -loglevel error -y -i " + fixtures::quote(png) +
                            " -f rawvideo -pix_fmt bgra " + fixtures::quote(raw)),
              0);
    const std::string pixels = fixtures::readFile(raw);
    ASSERT_EQ(pixels.size(), std::size_t(r.width) * std::size_t(r.height) * 4);
    for (int32_t y = 0; y < r.height; ++y) {
        for (int32_t x = 0; x < r.width; ++x) {
            const std::size_t at = (std::size_t(y) * std::size_t(r.width) + std::size_t(x)) * 4;
            const uint32_t got = uint32_t(uint8_t(pixels[at])) |
                                 uint32_t(uint8_t(pixels[at + 1])) << 8 |
                                 uint32_t(uint8_t(pixels[at + 2])) << 16 | 0xFF000000u;
            ASSERT_EQ(got, image.row(y)[x]) << "at " << x << ", " << y;
        }
    }
}

// A join reads the pieces back with its own reader: whichever filter a row took
// and however many chunks the stream spans, every pixel as it was.
TEST_P(PngFile, TheJoinsReaderReadsBackTheImage) {
    const Row& r = GetParam();
    const fixtures::TempFolder dir("png-reader");
    const ResultImage image = imageOf(r);
    scan::savePng(image, dir.path("out.png"));
    const scan::PieceFile piece(dir.path("out.png"));
    EXPECT_EQ(piece.format(), scan::ImageFormat::Png);
    ASSERT_EQ(piece.width(), r.width);
    ASSERT_EQ(piece.height(), r.height);
    ResultImage back(r.width, r.height);
    scan::drawPngPiece(piece, back, SlitAxis::Columns, 0);
    for (int32_t y = 0; y < r.height; ++y) {
        for (int32_t x = 0; x < r.width; ++x) {
            ASSERT_EQ(back.row(y)[x], image.row(y)[x]) << "at " << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, PngFile,
                         testing::Values(Row{"one_pixel", 1, 1, Pattern::Noise},
                                         Row{"one_column", 1, 40, Pattern::Steps},
                                         Row{"one_row", 333, 1, Pattern::Steps},
                                         Row{"every_filter_odd_width", 157, 120, Pattern::Steps},
                                         Row{"noise_in_many_chunks", 300, 400, Pattern::Noise},
                                         Row{"flat", 64, 64, Pattern::Flat}),
                         [](const testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

// The table above is worth its rows only if they reach every filter and more than
// one compressed chunk.
TEST(PngFile, TheTableTakesEveryFilterAndManyChunks) {
    const fixtures::TempFolder dir("png-inside");
    const Row steps{"steps", 157, 120, Pattern::Steps};
    scan::savePng(imageOf(steps), dir.path("steps.png"));
    EXPECT_EQ(inside(fixtures::readFile(dir.path("steps.png")), steps.width, steps.height).filters,
              (std::set<int>{0, 1, 2, 3, 4}));
    const Row noise{"noise", 300, 400, Pattern::Noise};
    scan::savePng(imageOf(noise), dir.path("noise.png"));
    EXPECT_GT(inside(fixtures::readFile(dir.path("noise.png")), noise.width, noise.height).chunks,
              1);
}

}  // namespace
