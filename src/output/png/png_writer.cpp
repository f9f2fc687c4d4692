// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/png/png_writer.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/fs/replace_file.h"
#include "base/fs/write_all.h"
#include "output/png/png_paeth.h"

namespace lumirack::scan {

namespace {

// PNG is a handful of chunks around one zlib stream, so it is written here with
// zlib alone: the scanner then needs no image library, and a failed write is an
// exception at once rather than a jump out of somebody else's encoder.

void putBigEndian(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v >> 24);
    at[1] = uint8_t(v >> 16);
    at[2] = uint8_t(v >> 8);
    at[3] = uint8_t(v);
}

void writeChunk(int fd, const char (&type)[5], const uint8_t* data, std::size_t size) {
    std::array<uint8_t, 8> head{};
    putBigEndian(head.data(), uint32_t(size));
    std::memcpy(head.data() + 4, type, 4);
    uLong crc = crc32(0, head.data() + 4, 4);
    // zlib answers a null buffer with 0, not with the checksum so far: an empty
    // chunk's checksum is its type's alone.
    if (size > 0) {
        crc = crc32_z(crc, data, size);
    }
    std::array<uint8_t, 4> tail{};
    putBigEndian(tail.data(), uint32_t(crc));
    if (!writeFully(fd, head.data(), head.size()) || (size > 0 && !writeFully(fd, data, size)) ||
        !writeFully(fd, tail.data(), tail.size())) {
        writeFailed();
    }
}

// Row y's bytes as red, green, blue; a deep image's samples (or its grey) as PNG
// has 16-bit samples, most significant byte first.
void rowBytesOf(const ResultImage& image, int32_t y, uint8_t* out) {
    if (image.deep()) {
        const uint16_t* samples = image.samples(y);
        const std::size_t n = std::size_t(image.width()) * std::size_t(image.deepChannels());
        for (std::size_t i = 0; i < n; ++i) {
            out[2 * i] = uint8_t(samples[i] >> 8);
            out[2 * i + 1] = uint8_t(samples[i]);
        }
        return;
    }
    const uint32_t* pixels = image.row(y);
    for (int32_t x = 0; x < image.width(); ++x) {
        const uint32_t v = pixels[x];
        out[0] = uint8_t(v >> 16);
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v);
        out += 3;
    }
}

// Byte i of a row of `pixel`-byte pixels as PNG's filter `filter` (0 to 4) leaves
// it. `above` is all zeros for the first row.
uint8_t filtered(int filter, const uint8_t* row, const uint8_t* above, std::size_t i,
                 std::size_t pixel) {
    const int a = i >= pixel ? row[i - pixel] : 0;
    const int b = above[i];
    const int c = i >= pixel ? above[i - pixel] : 0;
    switch (filter) {
        case 1:
            return uint8_t(row[i] - a);
        case 2:
            return uint8_t(row[i] - b);
        case 3:
            return uint8_t(row[i] - (a + b) / 2);
        case 4:
            return uint8_t(row[i] - paeth(a, b, c));
        default:
            return row[i];
    }
}

// The row filtered the way whose bytes, read as signed, sum the smallest in size:
// PNG's usual guess at what compresses best. `out` holds the filter's number and
// then the filtered bytes.
void filterRow(const uint8_t* row, const uint8_t* above, std::size_t n, std::size_t pixel,
               uint8_t* out) {
    // Every filter's sum in one pass, the row read once rather than once a filter.
    uint64_t cost[5] = {};
    const auto size = [](uint8_t v) { return uint64_t(v < 128 ? v : 256 - v); };
    for (std::size_t i = 0; i < n; ++i) {
        const int x = row[i];
        const int a = i >= pixel ? row[i - pixel] : 0;
        const int b = above[i];
        const int c = i >= pixel ? above[i - pixel] : 0;
        cost[0] += size(uint8_t(x));
        cost[1] += size(uint8_t(x - a));
        cost[2] += size(uint8_t(x - b));
        cost[3] += size(uint8_t(x - (a + b) / 2));
        cost[4] += size(uint8_t(x - paeth(a, b, c)));
    }
    // The first of the smallest, as the filters are numbered.
    int chosen = 0;
    for (int filter = 1; filter < 5; ++filter) {
        if (cost[filter] < cost[chosen]) {
            chosen = filter;
        }
    }
    out[0] = uint8_t(chosen);
    for (std::size_t i = 0; i < n; ++i) {
        out[i + 1] = filtered(chosen, row, above, i, pixel);
    }
}

struct DeflateEnd {
    void operator()(z_stream* z) const {
        deflateEnd(z);
        delete z;
    }
};

}  // namespace

void checkPngCanHold(const ResultImage& image) {
    if (image.empty()) {
        throw EWriteError("An empty result cannot be saved as PNG");
    }
}

void writePng(int fd, const ResultImage& image) {
    checkPngCanHold(image);
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!writeFully(fd, kSignature, sizeof kSignature)) {
        writeFailed();
    }
    // 8-bit RGB, or 16-bit RGB or grey for a deep image; no interlacing: the pixels
    // are opaque.
    std::array<uint8_t, 13> header{};
    putBigEndian(header.data(), uint32_t(image.width()));
    putBigEndian(header.data() + 4, uint32_t(image.height()));
    header[8] = image.deep() ? 16 : 8;
    header[9] = image.deepChannels() == 1 ? 0 : 2;
    writeChunk(fd, "IHDR", header.data(), header.size());
    if (image.bands()) {
        const std::string note = std::string(kPngBandsKeyword) + '\0' +
                                 "a band beside the strips: the sound, a time scale";
        writeChunk(fd, "tEXt", reinterpret_cast<const uint8_t*>(note.data()), note.size());
    }

    std::unique_ptr<z_stream, DeflateEnd> z(new z_stream{});
    // What PNG encoders commonly use for filtered rows: the filters leave small
    // numbers, which the Huffman codes do better on than the matches.
    if (deflateInit2(z.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_FILTERED) != Z_OK) {
        throw EOutOfResources("Out of system resources");
    }
    const std::size_t pixel = image.deep() ? image.bytesPerPixel() : 3;
    const std::size_t n = std::size_t(image.width()) * pixel;
    std::vector<uint8_t> rows(2 * n), filteredRow(n + 1);
    uint8_t* row = rows.data();
    uint8_t* above = rows.data() + n;
    std::memset(above, 0, n);
    // The stream goes out in chunks of this size, the last one shorter.
    std::vector<uint8_t> out(256 * 1024);
    std::size_t used = 0;
    const auto deflateAll = [&](const uint8_t* data, std::size_t size, int flush) {
        z->next_in = const_cast<Bytef*>(data);
        z->avail_in = uInt(size);
        for (;;) {
            z->next_out = out.data() + used;
            z->avail_out = uInt(out.size() - used);
            const int got = deflate(z.get(), flush);
            if (got == Z_STREAM_ERROR) {
                writeFailed();
            }
            const bool full = z->avail_out == 0;
            used = out.size() - z->avail_out;
            if (full || (flush == Z_FINISH && got == Z_STREAM_END && used > 0)) {
                writeChunk(fd, "IDAT", out.data(), used);
                used = 0;
            }
            // Without a flush, room left over means all of the input was taken.
            if (flush == Z_FINISH ? got == Z_STREAM_END : !full) {
                return;
            }
        }
    };
    for (int32_t y = 0; y < image.height(); ++y) {
        rowBytesOf(image, y, row);
        filterRow(row, above, n, pixel, filteredRow.data());
        deflateAll(filteredRow.data(), filteredRow.size(), Z_NO_FLUSH);
        std::swap(row, above);
    }
    deflateAll(nullptr, 0, Z_FINISH);
    writeChunk(fd, "IEND", nullptr, 0);
}

void savePng(const ResultImage& image, const std::string& path) {
    checkPngCanHold(image);
    replaceFile(path, [&image](int fd) { writePng(fd, image); });
}

}  // namespace lumirack::scan
