// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/bmp/bmp_writer.h"

#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <vector>

#include "base/errors.h"
#include "base/fs/replace_file.h"
#include "base/fs/write_all.h"

namespace lumirack {

// A pixel 0xAARRGGBB lies in memory as the bytes B, G, R, A on a little-endian
// machine, which is the order of a 32-bit BMP pixel (the fourth byte unused); the
// rows therefore go to the file straight from the image.
static_assert(std::endian::native == std::endian::little,
              "rows are written from memory as BMP's B,G,R,X byte order");

namespace {

constexpr int kBitsPerPixel = 32;
constexpr uint64_t kMaxFileSize = std::numeric_limits<uint32_t>::max();
// Bytes handed to the kernel per system call: large enough that the call overhead
// vanishes, small enough to stay friendly to the page cache.
constexpr std::size_t kBatchBytes = std::size_t(8) << 20;
constexpr int kMaxRowsPerCall = 1023;  // plus the header: within every IOV_MAX

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

}  // namespace

std::array<uint8_t, kBmpPixelOffset> bmpHeader(int32_t width, int32_t height) {
    const uint32_t imageSize = uint32_t(width) * uint32_t(height) * 4;
    std::array<uint8_t, kBmpPixelOffset> h{};
    h[0] = 'B';
    h[1] = 'M';
    put32(&h[2], kBmpPixelOffset + imageSize);
    put32(&h[10], kBmpPixelOffset);
    put32(&h[14], kBmpInfoHeaderSize);
    put32(&h[18], uint32_t(width));
    put32(&h[22], uint32_t(height));  // positive: bottom row first
    put16(&h[26], 1);
    put16(&h[28], kBitsPerPixel);
    put32(&h[30], 0);  // uncompressed
    put32(&h[34], imageSize);
    // Resolutions, colours used and important colours stay 0.
    return h;
}

namespace {

void writeImage(int fd, const ResultImage& image) {
    if (image.empty()) {
        return;
    }
    auto header = bmpHeader(image.width(), image.height());
    if (image.bands()) {
        std::copy(kBmpBandsMark.begin(), kBmpBandsMark.end(), header.begin() + kBmpMarkOffset);
    }
    const std::size_t rowBytes = std::size_t(image.width()) * 4;

    std::vector<iovec> iov;
    iov.reserve(kMaxRowsPerCall + 1);
    iov.push_back({header.data(), header.size()});
    std::size_t batch = header.size();
    for (int32_t y = image.height() - 1; y >= 0; --y) {
        // writev() only reads through the pointer.
        iov.push_back({const_cast<uint32_t*>(image.row(y)), rowBytes});
        batch += rowBytes;
        if (batch >= kBatchBytes || iov.size() > std::size_t(kMaxRowsPerCall) || y == 0) {
            writeAll(fd, iov.data(), int(iov.size()));
            iov.clear();
            batch = 0;
        }
    }
}

}  // namespace

bool bmpCanHold(int64_t width, int64_t height) {
    constexpr int64_t kMaxDimension = std::numeric_limits<int32_t>::max();
    if (width < 0 || height < 0 || width > kMaxDimension || height > kMaxDimension) {
        return false;
    }
    if (width == 0 || height == 0) {
        return true;
    }
    // Both at most 2^31 - 1, so the product cannot overflow 64 bits.
    const uint64_t pixelBytes = uint64_t(width) * uint64_t(height) * 4;
    return pixelBytes <= kMaxFileSize - kBmpPixelOffset;
}

uint64_t bmpFileSize(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) {
        return 0;
    }
    return kBmpPixelOffset + uint64_t(width) * uint64_t(height) * 4;
}

void checkBmpCanHold(int64_t width, int64_t height) {
    if (!bmpCanHold(width, height)) {
        throw EWriteError("The result image of " + std::to_string(width) + " x " +
                          std::to_string(height) + " pixels is too large for a BMP file");
    }
}

void writeBmp(int fd, const ResultImage& image) {
    checkBmpCanHold(image.width(), image.height());
    writeImage(fd, image);
}

void saveBmp(const ResultImage& image, const std::string& path) {
    checkBmpCanHold(image.width(), image.height());
    replaceFile(path, [&image](int fd) { writeImage(fd, image); });
}

}  // namespace lumirack
