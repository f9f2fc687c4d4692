// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/join/piece_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/errors.h"
#include "output/tiff/tiff_file.h"
#include "output/tiff/tiff_writer.h"

namespace lumirack::scan {

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

constexpr std::array<uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

void refusePiece(const PieceFile& piece, const std::string& what) {
    throw EConvertError(piece.path() + " is not " + what);
}

void readPieceBytes(const PieceFile& piece, uint64_t offset, void* to, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got =
            ::pread(piece.fd(), static_cast<char*>(to) + done, n - done, off_t(offset + done));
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

PieceFile::PieceFile(std::string path) : path_(std::move(path)) {
    fd_.reset(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd_.get() < 0) {
        throw EConvertError("Cannot open file " + path_ + ": " + std::strerror(errno));
    }
    std::array<uint8_t, 54> head{};
    const ssize_t got = ::pread(fd_.get(), head.data(), head.size(), 0);
    const std::size_t have = got > 0 ? std::size_t(got) : 0;
    const std::string ours = "a BMP, PNG or TIFF result of lumirack-scan";
    if (have >= 30 && head[0] == 'B' && head[1] == 'M') {
        format_ = ImageFormat::Bmp;
        // What the scanner writes: a 40-byte header, 32 bits, uncompressed, bottom-up.
        const int32_t h = int32_t(le32(&head[22]));
        if (have < head.size() || le32(&head[10]) != 54 || le32(&head[14]) != 40 ||
            le16(&head[28]) != 32 || le32(&head[30]) != 0 || h <= 0 ||
            int32_t(le32(&head[18])) <= 0) {
            refusePiece(*this, "a 32-bit uncompressed BMP file as lumirack-scan writes it");
        }
        width_ = int32_t(le32(&head[18]));
        height_ = h;
    } else if (have >= 33 && std::memcmp(head.data(), kPngSignature.data(), 8) == 0) {
        format_ = ImageFormat::Png;
        // IHDR comes first: 8-bit RGB, not interlaced.
        if (std::memcmp(&head[12], "IHDR", 4) != 0 || be32(&head[8]) != 13 || head[24] != 8 ||
            head[25] != 2 || head[28] != 0) {
            refusePiece(*this, "an 8-bit RGB PNG file as lumirack-scan writes it");
        }
        width_ = be32(&head[16]);
        height_ = be32(&head[20]);
    } else if (have >= 8 &&
               ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))) {
        format_ = ImageFormat::Tiff;
        TiffChannel channel{::dup(fd_.get()), false};
        FileDescriptor own(channel.fd);
        if (channel.fd < 0 || ::lseek(channel.fd, 0, SEEK_SET) != 0) {
            throw EConvertError("Cannot read file " + path_ + ": " + std::strerror(errno));
        }
        uint32_t w = 0, h = 0, tw = 0, th = 0;
        uint16_t bits = 0, samples = 0, planar = 0, photometric = 0;
        TiffHandle t = tryOpenTiff(channel, "r");
        if (!t) {
            refusePiece(*this, "a TIFF file that can be read");
        }
        {
            TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
            TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
            TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bits);
            TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
            TIFFGetFieldDefaulted(t.get(), TIFFTAG_PLANARCONFIG, &planar);
            TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric);
            if (TIFFIsTiled(t.get())) {
                TIFFGetField(t.get(), TIFFTAG_TILEWIDTH, &tw);
                TIFFGetField(t.get(), TIFFTAG_TILELENGTH, &th);
            }
        }
        if (w == 0 || h == 0 || bits != 8 || samples != kPieceChannels ||
            planar != PLANARCONFIG_CONTIG || photometric != PHOTOMETRIC_RGB ||
            tw != uint32_t(kTiffTileSize) || th != uint32_t(kTiffTileSize)) {
            refusePiece(*this, "a TIFF file of 8-bit RGB tiles as lumirack-scan writes it");
        }
        width_ = w;
        height_ = h;
    } else {
        refusePiece(*this, ours);
    }
}

}  // namespace lumirack::scan
