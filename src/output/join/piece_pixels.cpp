// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/join/piece_pixels.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "output/bmp/bmp_writer.h"
#include "output/png/png_paeth.h"

namespace lumirack::scan {

namespace {

// Reads a big-endian 32-bit value, as a PNG chunk's length is stored.
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Undoes PNG's filter on one row of RGB bytes, `above` all zeros for the first.
bool unfilter(int filter, uint8_t* row, const uint8_t* above, std::size_t n) {
    // The byte distance to the same channel of the left neighbour; a, b and c are 0 where PNG
    // defines no left pixel.
    constexpr std::size_t kPixel = 3;
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= kPixel ? row[i - kPixel] : 0;
        const int b = above[i];
        const int c = i >= kPixel ? above[i - kPixel] : 0;
        switch (filter) {
            case 0:
                break;
            case 1:
                // `a` is taken from bytes of this row already unfiltered, which is why the loop
                // runs left to right.
                row[i] = uint8_t(row[i] + a);
                break;
            case 2:
                row[i] = uint8_t(row[i] + b);
                break;
            case 3:
                // Computed in int, so a + b up to 510 cannot wrap before the halving.
                row[i] = uint8_t(row[i] + (a + b) / 2);
                break;
            case 4:
                row[i] = uint8_t(row[i] + paeth(a, b, c));
                break;
            default:
                // Filter types above 4 fail, and the caller treats that as damage.
                return false;
        }
    }
    return true;
}

// inflateEnd runs on every exit, including when refusePiece throws mid-row; copying is deleted
// because z_stream holds zlib's internal state.
struct Inflater {
    z_stream z{};
    Inflater() {
        if (inflateInit(&z) != Z_OK) {
            throw EOutOfResources("Out of system resources");
        }
    }
    ~Inflater() { inflateEnd(&z); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// Where row y of the piece goes in the joined image.
uint32_t* placeOf(ResultImage& joined, SlitAxis axis, int32_t at, int32_t y) {
    // For Columns the piece sits `at` columns in on the same rows; for Rows, piece row y lands on
    // joined row at + y.
    return axis == SlitAxis::Columns ? joined.row(y) + at : joined.row(at + y);
}

}  // namespace

void drawBmpPiece(const PieceFile& piece, ResultImage& joined, SlitAxis axis, int32_t at) {
    const FileDescriptor fd = piece.open();
    const int32_t height = int32_t(piece.height());
    const std::size_t rowBytes = std::size_t(piece.width()) * 4;
    // Bottom-up rows, each pixel B, G, R, X: the image's own layout in memory.
    for (int32_t y = 0; y < height; ++y) {
        // Image row y comes from file row height - 1 - y: with height 3, y = 0 reads at
        // kBmpPixelOffset + 2 * rowBytes, straight into the joined image.
        const uint64_t from = kBmpPixelOffset + uint64_t(height - 1 - y) * rowBytes;
        readPieceBytes(piece, fd.get(), from, placeOf(joined, axis, at, y), rowBytes);
    }
}

void drawPngPiece(const PieceFile& piece, ResultImage& joined, SlitAxis axis, int32_t at) {
    const auto damaged = [&] { refusePiece(piece, "a PNG file that can be read: it is damaged"); };
    const FileDescriptor fd = piece.open();
    const int32_t width = int32_t(piece.width());
    const int32_t height = int32_t(piece.height());
    const std::size_t rowBytes = std::size_t(width) * 3;
    // Each buffer is a filter byte plus one row; row y fills rows[y % 2] while rows[(y + 1) % 2]
    // holds the row above, all zeros for the first row.
    std::vector<uint8_t> rows[2] = {std::vector<uint8_t>(rowBytes + 1, 0),
                                    std::vector<uint8_t>(rowBytes + 1, 0)};
    Inflater inflater;
    z_stream& z = inflater.z;
    int32_t y = 0;
    // Kept across inflate calls and chunks, since one row may span several IDAT chunks.
    std::size_t inRow = 0;  // bytes of the row being filled
    uint64_t chunkAt = 8;
    // The compressed data is read a block at a time, however long a chunk claims.
    std::vector<uint8_t> data(std::size_t(64) << 10);
    bool ended = false;
    while (!ended) {
        std::array<uint8_t, 8> head{};
        readPieceBytes(piece, fd.get(), chunkAt, head.data(), head.size());
        const uint32_t size = be32(head.data());
        const std::string type(reinterpret_cast<const char*>(head.data() + 4), 4);
        const uint64_t begins = chunkAt + 8;
        // The header's check bounded every length by the file's.
        chunkAt = begins + uint64_t(size) + 4;
        if (type == "IEND") {
            break;
        }
        if (type != "IDAT") {
            continue;
        }
        for (uint64_t done = 0; done < size && !ended;) {
            const std::size_t n = std::size_t(std::min<uint64_t>(size - done, data.size()));
            readPieceBytes(piece, fd.get(), begins + done, data.data(), n);
            done += n;
            z.next_in = data.data();
            z.avail_in = uInt(n);
            while (z.avail_in > 0 && !ended) {
                std::vector<uint8_t>& row = rows[y % 2];
                z.next_out = row.data() + inRow;
                z.avail_out = uInt(row.size() - inRow);
                // Each call fills at most the rest of the current row; returns other than Z_OK and
                // Z_STREAM_END are damage.
                const int r = inflate(&z, Z_NO_FLUSH);
                if (r != Z_OK && r != Z_STREAM_END) {
                    damaged();
                }
                inRow = row.size() - z.avail_out;
                if (inRow == row.size()) {
                    // A full row beyond `height` means more data than rows, and is damage.
                    if (y >= height ||
                        !unfilter(row[0], row.data() + 1, rows[(y + 1) % 2].data() + 1, rowBytes)) {
                        damaged();
                    }
                    uint32_t* out = placeOf(joined, axis, at, y);
                    const uint8_t* p = row.data() + 1;
                    for (int32_t x = 0; x < width; ++x, p += 3) {
                        // RGB bytes become 0xFFRRGGBB, fully opaque.
                        out[x] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                    }
                    ++y;
                    inRow = 0;
                }
                ended = r == Z_STREAM_END;
            }
        }
    }
    // The stream or the chunks ended before every row was made, including a last row left half
    // filled.
    if (y != height) {
        damaged();
    }
}

}  // namespace lumirack::scan
