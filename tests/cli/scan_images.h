// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scanner's images as independent readers see them, and the fixture's frames
// as FFmpeg decodes them, pixel by pixel: for the tests that check a result against
// the pictures it was cut from.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/bmp_fields.h"
#include "support/command.h"
#include "support/files.h"
#include "support/fixtures.h"

namespace scantest {

using fixtures::bmpPixel;
using fixtures::le32;
using fixtures::quote;
using fixtures::readFile;
using fixtures::runCapturing;

// One picture as opaque colours, row by row: pixel (x, y) sits at y * width + x, so `at` needs
// pixels to hold width * height entries and x, y inside the size, which it does not check.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xFFRRGGBB, row by row
    uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

inline Image readBmp(const std::string& path) {
    const std::string b = readFile(path);
    // Width and height are the little-endian 32-bit fields at bytes 18 and 22 of the BMP header.
    Image image{int(le32(b, 18)), int(le32(b, 22)), {}};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Pushed y-outer, x-inner, so the order matches what `at` expects.
            image.pixels.push_back(bmpPixel(b, x, y));
        }
    }
    return image;
}

// Every frame of the video as FFmpeg decodes it, at its own size.
inline std::vector<Image> decodeFrames(const std::string& video, int w, int h) {
    // FFmpeg writes raw BGRA bytes to its output, which the loop below cuts into frames of the
    // given size.
    const fixtures::Ran r = runCapturing("ffmpeg -nostdin -v error -i " + quote(video) +
                                         " -f rawvideo -pix_fmt bgra -");
    // EXPECT rather than ASSERT: the function still returns whatever frames were written.
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t frameBytes = std::size_t(w) * h * 4;
    std::vector<Image> frames;
    // Only whole frames are kept; trailing bytes short of a frame are dropped. At 320 x 240 a
    // frame takes 307200 bytes.
    for (std::size_t at = 0; at + frameBytes <= r.out.size(); at += frameBytes) {
        Image f{w, h, {}};
        for (std::size_t i = 0; i < frameBytes; i += 4) {
            // Bytes B, G, R, A read little-endian give 0xAARRGGBB, and alpha is forced opaque: 10
            // 20 30 00 becomes 0xFF302010.
            f.pixels.push_back(le32(r.out, at + i) | 0xFF000000u);
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

// An image as ImageMagick reads its first page, whatever its format.
inline Image readWithMagick(const std::string& path) {
    const std::string file = quote(path + "[0]");
    const fixtures::Ran id = runCapturing("identify -format '%w %h' " + file);
    EXPECT_EQ(id.status, 0) << id.err;
    Image image;
    // If identify prints nothing readable, width and height stay 0.
    std::istringstream(id.out) >> image.width >> image.height;
    const fixtures::Ran raw = runCapturing("convert " + file + " -depth 8 rgb:-");
    EXPECT_EQ(raw.status, 0) << raw.err;
    // rgb: gives three bytes a pixel and no alpha.
    EXPECT_EQ(raw.out.size(), std::size_t(image.width) * image.height * 3);
    // The i + 2 bound skips a short trailing triple; bytes 12 34 56 become 0xFF123456.
    for (std::size_t i = 0; i + 2 < raw.out.size(); i += 3) {
        image.pixels.push_back(0xFF000000u | uint32_t(uint8_t(raw.out[i])) << 16 |
                               uint32_t(uint8_t(raw.out[i + 1])) << 8 | uint8_t(raw.out[i + 2]));
    }
    return image;
}

// A size mismatch is reported before any pixel; otherwise only the first differing pixel in row
// order is reported, in hex.
inline testing::AssertionResult samePixels(const Image& got, const Image& want) {
    if (got.width != want.width || got.height != want.height) {
        return testing::AssertionFailure() << "size " << got.width << " x " << got.height
                                           << ", expected " << want.width << " x " << want.height;
    }
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            if (got.at(x, y) != want.at(x, y)) {
                return testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << std::hex << got.at(x, y)
                       << ", expected " << want.at(x, y);
            }
        }
    }
    return testing::AssertionSuccess();
}

// args is taken by value, so the caller's vector is left as it was.
inline std::vector<std::string> with(std::vector<std::string> args,
                                     const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

}  // namespace scantest
