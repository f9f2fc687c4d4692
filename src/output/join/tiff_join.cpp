// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/join/tiff_join.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/errors.h"
#include "base/fs/file_descriptor.h"
#include "output/tiff/tiff_file.h"
#include "output/tiff/tiff_pyramid.h"
#include "output/tiff/tiff_writer.h"

namespace lumirack::scan {

namespace {

// A piece's first page, read a column of tiles at a time; the piece is open only
// while it is read.
class PieceColumns {
public:
    explicit PieceColumns(const PieceFile& piece) : piece_(piece), fd_(piece.open()) {
        channel_.fd = fd_.get();
        if (::lseek(fd_.get(), 0, SEEK_SET) != 0) {
            throw EConvertError("Cannot read file " + piece.path() + ": " + std::strerror(errno));
        }
        tiff_ = tryOpenTiff(channel_, "r");
        if (!tiff_) {
            refusePiece(piece, "a TIFF file that can be read");
        }
        uint16_t compression = 0;
        uint16_t predictor = 0;
        TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_PREDICTOR, &predictor);
        packedAsOurs_ =
            compression == COMPRESSION_ADOBE_DEFLATE && predictor == PREDICTOR_HORIZONTAL;
    }

    // Whether the piece's tiles are compressed as the writer compresses them, so that
    // a whole column of them can be copied as it is.
    bool packedAsOurs() const { return packedAsOurs_; }

    // The compressed tiles of column `column`, top first.
    std::vector<std::vector<uint8_t>> packedColumn(int64_t column) {
        const int64_t rows = tilesFor(piece_.height());
        std::vector<std::vector<uint8_t>> tiles(static_cast<std::size_t>(rows));
        for (int64_t r = 0; r < rows; ++r) {
            const uint32_t tile = TIFFComputeTile(tiff_.get(), uint32_t(column * kTiffTileSize),
                                                  uint32_t(r * kTiffTileSize), 0, 0);
            // Bounded by the file's length when its header was read.
            const uint64_t size = TIFFGetStrileByteCount(tiff_.get(), tile);
            std::vector<uint8_t>& t = tiles[std::size_t(r)];
            t.resize(std::size_t(size));
            if (size == 0 ||
                TIFFReadRawTile(tiff_.get(), tile, t.data(), tmsize_t(size)) != tmsize_t(size) ||
                channel_.failed) {
                refusePiece(piece_, "a TIFF file that can be read: a tile is damaged");
            }
        }
        return tiles;
    }

    // Columns `from` .. `from + count - 1` of the piece into the band's columns from
    // `at`, as 0xFFRRGGBB.
    void copy(int64_t from, int32_t count, ResultImage& band, int32_t at) {
        while (count > 0) {
            const int64_t column = from / kTiffTileSize;
            load(column);
            const int32_t x0 = int32_t(from - column * kTiffTileSize);
            const int32_t n = std::min(count, kTiffTileSize - x0);
            constexpr std::size_t kStride = std::size_t(kTiffTileSize) * kPieceChannels;
            for (int32_t y = 0; y < band.height(); ++y) {
                const uint8_t* in =
                    tiles_.data() + std::size_t(y) * kStride + std::size_t(x0) * kPieceChannels;
                uint32_t* out = band.row(y) + at;
                for (int32_t x = 0; x < n; ++x, in += kPieceChannels) {
                    out[x] = 0xFF000000u | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
                }
            }
            from += n;
            at += n;
            count -= n;
        }
    }

private:
    // The tiles of column `column`, one under the other.
    void load(int64_t column) {
        if (column == loaded_) {
            return;
        }
        const std::size_t kTiffTileBytes = tileBytes(TiffSamples{kPieceChannels, 1});
        const int64_t rows = tilesFor(piece_.height());
        tiles_.resize(std::size_t(rows) * kTiffTileBytes);
        for (int64_t r = 0; r < rows; ++r) {
            if (TIFFReadTile(tiff_.get(), tiles_.data() + std::size_t(r) * kTiffTileBytes,
                             uint32_t(column * kTiffTileSize), uint32_t(r * kTiffTileSize), 0,
                             0) != tmsize_t(kTiffTileBytes) ||
                channel_.failed) {
                refusePiece(piece_, "a TIFF file that can be read: a tile is damaged");
            }
        }
        loaded_ = column;
    }

    const PieceFile& piece_;
    FileDescriptor fd_;
    TiffChannel channel_;
    TiffHandle tiff_;
    std::vector<uint8_t> tiles_;
    int64_t loaded_ = -1;
    bool packedAsOurs_ = false;
};

}  // namespace

void joinTiffPieces(const std::vector<const PieceFile*>& pieces, const std::string& path,
                    ReplaceGroup& group) {
    int64_t width = 0;
    for (const PieceFile* p : pieces) {
        width += p->width();
    }
    const int32_t height = int32_t(pieces.front()->height());
    TiffWriter writer(path, width, height);
    std::size_t next = 0;   // the first piece not read to its end
    int64_t pieceLeft = 0;  // that piece's first column in the result
    std::unique_ptr<PieceColumns> reading;
    while (!writer.done()) {
        const int64_t left = writer.bandLeft();
        const int64_t right = std::min(width, left + kTiffTileSize);
        // A band that is a whole column of one piece's tiles (or its last, where the
        // piece ends the result) holds the same pixels as that column, the white
        // beyond the image included: its compressed tiles are copied, and only the
        // reduced pages need its pixels.
        std::vector<std::vector<uint8_t>> copied;
        bool copy = false;
        int64_t x = left;
        while (x < right) {
            const PieceFile& p = *pieces[next];
            if (!reading) {
                reading = std::make_unique<PieceColumns>(p);
            }
            const int64_t end = std::min(right, pieceLeft + p.width());
            const bool wholeColumn =
                x == left && (x - pieceLeft) % kTiffTileSize == 0 &&
                (end == left + kTiffTileSize || (end == width && end == pieceLeft + p.width()));
            if (wholeColumn && reading->packedAsOurs()) {
                copied = reading->packedColumn((x - pieceLeft) / kTiffTileSize);
                copy = true;
            }
            reading->copy(x - pieceLeft, int32_t(end - x), writer.band(), int32_t(x - left));
            x = end;
            if (end == pieceLeft + p.width()) {
                pieceLeft += p.width();
                ++next;
                reading.reset();
            }
        }
        if (copy) {
            writer.nextBand(std::move(copied));
        } else {
            writer.nextBand();
        }
    }
    writer.finish(group);
}

}  // namespace lumirack::scan
