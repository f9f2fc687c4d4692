// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading back a TIFF file that the program wrote, tile by tile, through libtiff,
// and the checks every such file must pass: a pyramid of pages, each the 2:1 box
// reduction of the one before.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "slitscan/result_image.h"

namespace tifftest {

// readTiff walks the file's directories in order and copies every tile of a tiled, 8-bit,
// three-sample, contiguous page into a full-size Page buffer. It records the first problem in
// File::error instead of throwing, and stops reading there. isPyramidOf then checks page 0 pixel
// by pixel against the image, checks each page's tags, and recomputes every later page from the
// one before. Page::pixel packs a stored pixel into the form the image's rows are compared in.
struct Page {
    uint32_t width = 0;
    uint32_t height = 0;
    // 0 for the full-size page; pages after it must hold FILETYPE_REDUCEDIMAGE.
    uint32_t subfileType = 0;
    uint16_t compression = 0;
    uint16_t predictor = 0;
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    std::vector<uint8_t> rgb;  // rows of width x R, G, B

    // x and y must lie inside the page, since nothing is checked: in a page of width 4, pixel (1,
    // 0) reads bytes 3 to 5.
    uint32_t pixel(uint32_t x, uint32_t y) const {  // as 0xFFRRGGBB
        const uint8_t* p = rgb.data() + (std::size_t(y) * width + x) * 3;
        return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

struct File {
    bool bigTiff = false;
    std::vector<Page> pages;
    std::string error;  // empty when it read back
};

inline File readTiff(const std::string& path) {
    File f;
    // Failure is reported in error with pages left empty; nothing throws.
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr) {
        f.error = "libtiff cannot open " + path;
        return f;
    }
    f.bigTiff = TIFFIsBigTIFF(t) != 0;
    // A do-while because TIFFOpen already makes the first directory current; TIFFReadDirectory
    // moves to the next and returns 0 after the last.
    do {
        Page p;
        uint16_t bits = 0;
        uint16_t samples = 0;
        uint16_t planar = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height);
        // The Defaulted calls give tags a page may omit their TIFF default values, so subfileType
        // and predictor are set even when absent.
        TIFFGetFieldDefaulted(t, TIFFTAG_SUBFILETYPE, &p.subfileType);
        TIFFGetField(t, TIFFTAG_COMPRESSION, &p.compression);
        TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &p.predictor);
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
        // Only this layout can be copied by the loop below. Any other page ends reading with an
        // error and is not added.
        if (!TIFFIsTiled(t) || !TIFFGetField(t, TIFFTAG_TILEWIDTH, &p.tileWidth) ||
            !TIFFGetField(t, TIFFTAG_TILELENGTH, &p.tileLength) || bits != 8 || samples != 3 ||
            planar != PLANARCONFIG_CONTIG) {
            f.error = "page " + std::to_string(f.pages.size()) + " is not tiled 8-bit RGB";
            break;
        }
        p.rgb.resize(std::size_t(p.width) * p.height * 3);
        // One tile-sized buffer is reused for every tile of the page.
        std::vector<uint8_t> tile(std::size_t(TIFFTileSize(t)));
        // This condition ends the page after a failed tile; the inner break only leaves the
        // current row of tiles.
        for (uint32_t y0 = 0; y0 < p.height && f.error.empty(); y0 += p.tileLength) {
            for (uint32_t x0 = 0; x0 < p.width; x0 += p.tileWidth) {
                if (TIFFReadTile(t, tile.data(), x0, y0, 0, 0) < 0) {
                    f.error = "a tile of page " + std::to_string(f.pages.size()) + " is unreadable";
                    break;
                }
                // Edge tiles are stored full size, so only rows inside the page and n columns are
                // copied. With width 300 and 256-wide tiles, the tile at x0 = 256 gives n = 44.
                // Source rows stay tileWidth pixels apart.
                for (uint32_t y = y0; y < std::min(p.height, y0 + p.tileLength); ++y) {
                    const uint32_t n = std::min(p.width - x0, p.tileWidth);
                    std::copy_n(tile.data() + std::size_t(y - y0) * p.tileWidth * 3, n * 3,
                                p.rgb.data() + (std::size_t(y) * p.width + x0) * 3);
                }
            }
        }
        // A page whose tile failed is still added, alongside the error.
        f.pages.push_back(std::move(p));
    } while (f.error.empty() && TIFFReadDirectory(t));
    TIFFClose(t);
    return f;
}

// Page 0 holds `image` exactly; every later page is marked reduced and is the 2:1
// box reduction of the one before (sizes rounded up, a lone row or column of an
// odd size averaged alone, rounding to the nearest); the last is the first under
// 1024 columns.
inline testing::AssertionResult isPyramidOf(const File& f, const lumirack::ResultImage& image) {
    // A read error is reported before any page is looked at.
    if (!f.error.empty()) {
        return testing::AssertionFailure() << f.error;
    }
    if (f.pages.empty()) {
        return testing::AssertionFailure() << "no pages";
    }
    const Page& top = f.pages[0];
    if (top.width != uint32_t(image.width()) || top.height != uint32_t(image.height())) {
        return testing::AssertionFailure() << "page 0 is " << top.width << " x " << top.height;
    }
    for (int32_t y = 0; y < image.height(); ++y) {
        for (int32_t x = 0; x < image.width(); ++x) {
            // Equality requires each image pixel's top byte to be 0xFF, since pixel() always sets
            // it.
            if (top.pixel(uint32_t(x), uint32_t(y)) != image.row(y)[x]) {
                return testing::AssertionFailure() << "page 0 differs at " << x << "," << y;
            }
        }
    }
    for (std::size_t k = 0; k < f.pages.size(); ++k) {
        const Page& p = f.pages[k];
        // Checked on every page including page 0, which must have subfile type 0.
        if (p.compression != COMPRESSION_ADOBE_DEFLATE || p.predictor != PREDICTOR_HORIZONTAL ||
            p.tileWidth != 256 || p.tileLength != 256 ||
            p.subfileType != (k == 0 ? 0u : uint32_t(FILETYPE_REDUCEDIMAGE))) {
            return testing::AssertionFailure() << "page " << k << "'s tags";
        }
        const bool last = k + 1 == f.pages.size();
        // Exactly the last page is narrower than 1024. For widths 3000, 1500 and 750, the first
        // two must not be last and 750 must be, so a fourth page would fail.
        if (last != (p.width < 1024)) {
            return testing::AssertionFailure()
                   << "page " << k << " of " << p.width << " columns is " << (last ? "" : "not ")
                   << "the last";
        }
        if (k == 0) {
            continue;
        }
        const Page& below = f.pages[k - 1];
        // (n + 1) / 2 rounds up: a width of 1501 below gives 751.
        if (p.width != (below.width + 1) / 2 || p.height != (below.height + 1) / 2) {
            return testing::AssertionFailure()
                   << "page " << k << " is " << p.width << " x " << p.height;
        }
        for (uint32_t y = 0; y < p.height; ++y) {
            for (uint32_t x = 0; x < p.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    unsigned sum = 0;
                    unsigned count = 0;
                    // The min clips the 2 x 2 box at an odd edge, so a lone row or column averages
                    // 2 pixels and a lone corner 1. count is never 0 because 2y is below
                    // below.height.
                    for (uint32_t by = 2 * y; by < std::min(below.height, 2 * y + 2); ++by) {
                        for (uint32_t bx = 2 * x; bx < std::min(below.width, 2 * x + 2); ++bx) {
                            sum += below.rgb[(std::size_t(by) * below.width + bx) * 3 + c];
                            ++count;
                        }
                    }
                    // Rounds to the nearest with halves going up: sum 10 over count 4 gives (10 +
                    // 2) / 4 = 3.
                    const unsigned want = (sum + count / 2) / count;
                    if (p.rgb[(std::size_t(y) * p.width + x) * 3 + c] != want) {
                        return testing::AssertionFailure()
                               << "page " << k << " at " << x << "," << y << " channel " << c
                               << " is not the mean of the pixels below";
                    }
                }
            }
        }
    }
    return testing::AssertionSuccess();
}

}  // namespace tifftest
