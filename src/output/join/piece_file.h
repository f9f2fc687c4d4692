// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A result that a run of lumirack-scan wrote, opened to be joined to others: what
// kind of file it is and how large its image is, read from its header, every size
// the header claims checked against the file's own length before anything is
// made of it. The file is closed again once its header is read, and opened anew
// when its pixels are wanted: a join of a thousand pieces holds one open at a time.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "base/fs/file_descriptor.h"
#include "output/output_format.h"

namespace lumirack::scan {

// A TIFF piece holds 8-bit RGB, three samples a pixel, as the scanner writes it
// without --depth 16: deeper pieces are refused when they are read.
inline constexpr int kPieceChannels = 3;

class PieceFile {
public:
    // Opens `path`, reads its header and closes it. Throws EConvertError naming the
    // file when it cannot be opened, is not a BMP, PNG or TIFF file of the kind this
    // program writes (32-bit BMP; 8-bit RGB PNG; tiled 8-bit RGB TIFF, top row first),
    // or claims more than it holds: a BMP whose width and height disagree with its
    // size fields or its length, a PNG chunk reaching past the end or too little
    // compressed data for its rows, a TIFF tile outside the file.
    explicit PieceFile(std::string path);

    const std::string& path() const { return path_; }
    ImageFormat format() const { return format_; }
    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    // Which file it is: two names of one file are one piece.
    dev_t device() const { return device_; }
    ino_t inode() const { return inode_; }
    // Whether the run that wrote it drew bands beside the strips (the sound, a time
    // scale), as the writers mark such a file.
    bool bands() const { return bands_; }

    // The piece opened again to read its pixels. Throws EConvertError when it
    // cannot be, or is no longer the file whose header was read.
    FileDescriptor open() const;

private:
    void readBmp(const uint8_t* head, std::size_t have);
    void readPng(int fd);
    void readTiff(int fd);

    std::string path_;
    ImageFormat format_ = ImageFormat::Bmp;
    int64_t width_ = 0;
    int64_t height_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    uint64_t size_ = 0;
    int64_t modified_ = 0;  // nanoseconds
    bool bands_ = false;
};

// Reads `n` bytes at `offset` of the piece, open as `fd`. Throws EConvertError
// "<path> is cut short" when the file ends first, or with the system's reason.
void readPieceBytes(const PieceFile& piece, int fd, uint64_t offset, void* to, std::size_t n);

// Throws EConvertError "<path> is not <what>".
[[noreturn]] void refusePiece(const PieceFile& piece, const std::string& what);

}  // namespace lumirack::scan
