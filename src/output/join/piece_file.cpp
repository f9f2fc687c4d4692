// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/join/piece_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "output/bmp/bmp_writer.h"
#include "output/png/png_writer.h"
#include "output/tiff/tiff_file.h"
#include "output/tiff/tiff_pyramid.h"
#include "output/tiff/tiff_writer.h"

namespace lumirack::scan {

namespace {

// Reads a little-endian 32-bit value from four bytes, the byte order of every BMP header field
// read below.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Reads a big-endian 32-bit value, the byte order of PNG chunk lengths and IHDR fields.
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The eight bytes a PNG file must begin with; the constructor compares the head's first 8 bytes
// with them.
constexpr std::array<uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// PNG's own bound on a chunk's length and on a side.
constexpr uint32_t kPngMostLength = 0x7FFFFFFF;
// Deflate codes at most 258 bytes in two bits: no stream, however kind its data,
// inflates to more than this many times its length.
constexpr uint64_t kDeflateMostRatio = 1032;

// Folds a timestamp into one number so that open() can compare modification times with a single
// test.
int64_t nanoseconds(const struct timespec& t) {
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// fstat runs on the descriptor just opened, so `st` describes the file actually opened rather than
// whatever the path names a moment later; either failure throws with errno's text.
FileDescriptor openFile(const std::string& path, struct stat& st) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        throw EConvertError("Cannot open file " + path + ": " + std::strerror(errno));
    }
    return fd;
}

// Picks the singular only for exactly one: bytes(1) is "1 byte", bytes(0) is "0 bytes".
std::string bytes(uint64_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

}  // namespace

// Declared [[noreturn]], so callers may write the code after a failed check as if the check held.
void refusePiece(const PieceFile& piece, const std::string& what) {
    throw EConvertError(piece.path() + " is not " + what);
}

// pread may return fewer bytes than asked, so the loop goes on from `done`; EINTR is retried, and
// 0 means the file ended before `n` bytes came.
void readPieceBytes(const PieceFile& piece, int fd, uint64_t offset, void* to, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got =
            ::pread(fd, static_cast<char*>(to) + done, n - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw EConvertError("Cannot read file " + piece.path() + ": " + std::strerror(errno));
        }
        if (got == 0) {
            throw EConvertError(piece.path() + " is cut short");
        }
        done += std::size_t(got);
    }
}

// The device, inode, size and modification time recorded here are what open() later compares
// against to detect a changed file; `fd` goes out of scope when the constructor returns, closing
// the file.
PieceFile::PieceFile(std::string path) : path_(std::move(path)) {
    struct stat st {};
    const FileDescriptor fd = openFile(path_, st);
    device_ = st.st_dev;
    inode_ = st.st_ino;
    size_ = uint64_t(st.st_size);
    modified_ = nanoseconds(st.st_mtim);
    std::array<uint8_t, kBmpPixelOffset> head{};
    // A single read of at most kBmpPixelOffset bytes; a short read leaves `have` smaller and an
    // error leaves it 0, so each format test below first demands enough bytes for the fields it
    // inspects.
    const ssize_t got = ::pread(fd.get(), head.data(), head.size(), 0);
    const std::size_t have = got > 0 ? std::size_t(got) : 0;
    // 30 bytes reach the 16-bit bit count at offset 28, the last field the BMP test reads; readBmp
    // then demands the whole header.
    if (have >= 30 && head[0] == 'B' && head[1] == 'M') {
        format_ = ImageFormat::Bmp;
        readBmp(head.data(), have);
    } else if (have >= 33 && std::memcmp(head.data(), kPngSignature.data(), 8) == 0) {
        // The IHDR test expects length 13 at offset 8, the type at 12, width and height at 16 and
        // 20, bit depth 8 at 24, color type 2 (RGB) at 25, and zero compression, filter and
        // interlace at 26 to 28.
        format_ = ImageFormat::Png;
        // IHDR comes first: 8-bit RGB, not interlaced.
        if (std::memcmp(&head[12], "IHDR", 4) != 0 || be32(&head[8]) != 13 || head[24] != 8 ||
            head[25] != 2 || head[26] != 0 || head[27] != 0 || head[28] != 0) {
            refusePiece(*this, "an 8-bit RGB PNG file as lumirack-scan writes it");
        }
        // Unsigned 32-bit values go into int64 fields, so they are never negative; readPng refuses
        // 0 and anything above kPngMaxSide.
        width_ = be32(&head[16]);
        height_ = be32(&head[20]);
        readPng(fd.get());
    } else if (have >= 8 &&
               ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))) {
        // Only the byte-order mark is tested here; readTiff refuses the file when the TIFF library
        // cannot open it.
        format_ = ImageFormat::Tiff;
        readTiff(fd.get());
    } else {
        refusePiece(*this, "a BMP, PNG or TIFF result of lumirack-scan");
    }
}

// Reopens by path and compares identity, size and nanosecond modification time with what the
// constructor saw, so a file replaced or rewritten under the same name is refused.
FileDescriptor PieceFile::open() const {
    struct stat st {};
    FileDescriptor fd = openFile(path_, st);
    if (st.st_dev != device_ || st.st_ino != inode_ || uint64_t(st.st_size) != size_ ||
        nanoseconds(st.st_mtim) != modified_) {
        // Its pixels must be the ones its header described when it was checked.
        throw EConvertError(path_ + " changed while the pieces were being joined");
    }
    return fd;
}

// What the scanner writes: a 40-byte header, 32 bits, uncompressed, bottom-up, its
// size fields and its length those of its width and height.
void PieceFile::readBmp(const uint8_t* head, std::size_t have) {
    // Read as signed because a BMP's height may be negative (top-down rows); h <= 0 is refused
    // below, so only bottom-up files pass, matching drawBmpPiece.
    const int32_t w = int32_t(le32(&head[18]));
    const int32_t h = int32_t(le32(&head[22]));
    // Checks the pixel offset at 10, the info header size at 14, 32 bits a pixel at 28 and
    // compression 0 at 30.
    if (have < kBmpPixelOffset || le32(&head[10]) != kBmpPixelOffset ||
        le32(&head[14]) != kBmpInfoHeaderSize || le16(&head[28]) != 32 || le32(&head[30]) != 0 ||
        h <= 0 || w <= 0) {
        refusePiece(*this, "a 32-bit uncompressed BMP file as lumirack-scan writes it");
    }
    width_ = w;
    height_ = h;
    // Set when the bytes at kBmpMarkOffset equal kBmpBandsMark.
    bands_ = std::equal(kBmpBandsMark.begin(), kBmpBandsMark.end(), head + kBmpMarkOffset);
    const std::string size = std::to_string(w) + " x " + std::to_string(h);
    // Tested before bmpFileSize is used, so that the size computed from the header is one a BMP
    // can express.
    if (!bmpCanHold(w, h)) {
        refusePiece(*this, "a BMP file that can be read: " + size +
                               " pixels are more than a BMP file can hold");
    }
    const uint64_t pixels = bmpFileSize(w, h) - kBmpPixelOffset;
    const uint32_t fileField = le32(&head[2]);
    const uint32_t pixelsField = le32(&head[34]);
    // Both size fields must agree exactly with the width and height, so a header cannot claim more
    // or fewer pixel bytes than its dimensions give.
    if (fileField != pixels + kBmpPixelOffset || pixelsField != pixels) {
        refusePiece(*this, "a BMP file whose header agrees with itself: its width and height (" +
                               size + ") make " + bytes(pixels) +
                               " of pixels, its size fields say " + bytes(pixelsField) +
                               " and a file of " + bytes(fileField));
    }
    if (size_ < pixels + kBmpPixelOffset) {
        // The min keeps the reported count from wrapping when the file is shorter than the pixel
        // offset itself.
        throw EConvertError(path_ + " is cut short: its " + size + " pixels take " + bytes(pixels) +
                            ", and it holds " +
                            bytes(size_ - std::min<uint64_t>(size_, kBmpPixelOffset)));
    }
    // Trailing bytes are refused too, so the file's length is exactly header plus pixels.
    if (size_ > pixels + kBmpPixelOffset) {
        refusePiece(*this, "a BMP file as lumirack-scan writes it: " +
                               bytes(size_ - pixels - kBmpPixelOffset) + " follow its pixels");
    }
}

// Every chunk's length against PNG's bound and the file's end, and the
// compressed data against what its rows need.
void PieceFile::readPng(int fd) {
    // Bounds each side before rows are computed below and before drawPngPiece sizes its row
    // buffers from the width.
    if (width_ == 0 || height_ == 0 || width_ > kPngMaxSide || height_ > kPngMaxSide) {
        refusePiece(*this, "a PNG file as lumirack-scan writes it: its " + std::to_string(width_) +
                               " x " + std::to_string(height_) +
                               " pixels are more than lumirack-scan writes (" +
                               std::to_string(kPngMaxSide) + " columns and rows at most)");
    }
    // Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, hence the 12 added
    // to every length.
    uint64_t at = kPngSignature.size();
    uint64_t compressed = 0;
    bool ended = false;
    while (!ended) {
        std::array<uint8_t, 8> chunk{};
        // `at` never exceeds size_, because each step forward was first checked to fit, so this
        // subtraction cannot wrap.
        if (size_ - at < 12) {
            throw EConvertError(path_ + " is cut short");
        }
        readPieceBytes(*this, fd, at, chunk.data(), chunk.size());
        const uint32_t length = be32(chunk.data());
        if (length > kPngMostLength) {
            refusePiece(*this, "a PNG file that can be read: a chunk claims " + bytes(length) +
                                   ", more than PNG allows");
        }
        // size_ - at - 12 cannot wrap after the test above; the data and CRC must both fit before
        // the file's end.
        if (size_ - at - 12 < length) {
            throw EConvertError(path_ + " is cut short: a chunk of " + bytes(length) + " at byte " +
                                std::to_string(at) + " reaches past its end");
        }
        const std::string_view type(reinterpret_cast<const char*>(chunk.data() + 4), 4);
        // Compressed lengths are summed across all IDAT chunks for the inflation bound below.
        if (type == "IDAT") {
            compressed += length;
        } else if (type == "tEXt") {
            // Compares sizeof kPngBandsKeyword bytes at the start of each tEXt chunk's data;
            // bands_ stays true once any chunk matches.
            const std::string_view keyword(kPngBandsKeyword, sizeof kPngBandsKeyword);
            if (length >= keyword.size()) {
                std::vector<char> text(keyword.size());
                readPieceBytes(*this, fd, at + 8, text.data(), text.size());
                bands_ = bands_ || std::string_view(text.data(), text.size()) == keyword;
            }
        }
        // The walk stops at IEND, so bytes after it are never read; a file without IEND walks
        // until the cut-short test throws.
        ended = type == "IEND";
        at += 12 + uint64_t(length);
    }
    // A row is its filter's byte and three bytes a pixel.
    const uint64_t rows = (uint64_t(width_) * 3 + 1) * uint64_t(height_);
    if (rows / kDeflateMostRatio > compressed) {
        refusePiece(*this, "a PNG file that can be read: its " + std::to_string(width_) + " x " +
                               std::to_string(height_) + " pixels cannot come from " +
                               bytes(compressed) + " of compressed data");
    }
}

void PieceFile::readTiff(int fd) {
    // The library is handed a duplicate descriptor, closed by `own` when this returns, while `fd`
    // stays with the constructor; the duplicate shares the file offset, so it is set to 0
    // explicitly.
    TiffChannel channel{::dup(fd), false};
    FileDescriptor own(channel.fd);
    if (channel.fd < 0 || ::lseek(channel.fd, 0, SEEK_SET) != 0) {
        throw EConvertError("Cannot read file " + path_ + ": " + std::strerror(errno));
    }
    uint32_t w = 0, h = 0, tw = 0, th = 0;
    uint16_t bits = 0, samples = 0, planar = 0, photometric = 0, orientation = 0, compression = 0;
    TiffHandle t = tryOpenTiff(channel, "r");
    if (!t) {
        refusePiece(*this, "a TIFF file that can be read");
    }
    // Width, height and photometric use TIFFGetField, so they stay 0 when the tag is absent and
    // fail the test below; the defaulted fields take the library's TIFF defaults instead.
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    // A file that is not tiled keeps tw and th at 0 and is refused by the tile-size test.
    if (TIFFIsTiled(t.get())) {
        TIFFGetField(t.get(), TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t.get(), TIFFTAG_TILELENGTH, &th);
    }
    if (w == 0 || h == 0 || bits != 8 || samples != kPieceChannels ||
        planar != PLANARCONFIG_CONTIG || photometric != PHOTOMETRIC_RGB ||
        tw != uint32_t(kTiffTileSize) || th != uint32_t(kTiffTileSize)) {
        refusePiece(*this, "a TIFF file of 8-bit RGB tiles as lumirack-scan writes it");
    }
    // The pixels go into the result as they lie: a piece to be shown turned or
    // mirrored would be joined wrong.
    if (orientation != ORIENTATION_TOPLEFT) {
        refusePiece(*this,
                    "a TIFF file whose first row is its top and first column its left, "
                    "as lumirack-scan writes it (its Orientation is " +
                        std::to_string(orientation) + ")");
    }
    width_ = w;
    height_ = h;
    const std::string pixels = std::to_string(w) + " x " + std::to_string(h) + " pixels";
    // Every tile of the first page inside the file, none sharing another's bytes,
    // and each at least as large as its compression can make a tile: so that what
    // is read and made of them is bounded by the file's own length.
    const uint64_t tiles = uint64_t(tilesFor(w)) * uint64_t(tilesFor(h));
    // Under Deflate a tile must be at least its uncompressed size / 1032 bytes: a tile of 103200
    // bytes needs at least 100; other compressions need only 1.
    const bool deflate =
        compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
    const uint64_t smallest =
        deflate ? std::max<uint64_t>(1, tileBytes(TiffSamples{}) / kDeflateMostRatio) : 1;
    // tiles > size_ / smallest tests tiles * smallest > size_ without the product overflowing.
    if (TIFFNumberOfTiles(t.get()) != tiles || tiles > size_ / smallest) {
        refusePiece(*this, "a TIFF file that can be read: its " + pixels +
                               " cannot come from a file of " + bytes(size_));
    }
    uint64_t total = 0;
    for (uint32_t k = 0; k < uint32_t(tiles); ++k) {
        const uint64_t offset = TIFFGetStrileOffset(t.get(), k);
        const uint64_t count = TIFFGetStrileByteCount(t.get(), k);
        // count <= size_ is tested first, so size_ - count cannot wrap, and offset > size_ - count
        // stands in for offset + count > size_ without overflow.
        if (count < smallest || count > size_ || offset > size_ - count) {
            refusePiece(*this, "a TIFF file that can be read: tile " + std::to_string(k) +
                                   " claims " + bytes(count) + " at byte " +
                                   std::to_string(offset) + " of a file of " + bytes(size_));
        }
        // The running sum of byte counts may not exceed the file's length, bounding all tile reads
        // by it.
        total += count;
        if (total > size_) {
            refusePiece(*this,
                        "a TIFF file that can be read: its tiles claim more bytes than "
                        "the file's " +
                            bytes(size_));
        }
    }
}

}  // namespace lumirack::scan
