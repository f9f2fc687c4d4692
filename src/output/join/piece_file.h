// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A result that a run of lumirack-scan wrote, opened to be joined to others: what
// kind of file it is and how large its image is, read from its header, and its
// pixels on demand.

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
    // Opens `path` and reads its header. Throws EConvertError naming the file when it
    // cannot be opened, or is not a BMP, PNG or TIFF file of the kind this program
    // writes (32-bit BMP; 8-bit RGB PNG; tiled 8-bit RGB TIFF).
    explicit PieceFile(std::string path);

    const std::string& path() const { return path_; }
    ImageFormat format() const { return format_; }
    int64_t width() const { return width_; }
    int64_t height() const { return height_; }
    int fd() const { return fd_.get(); }

private:
    std::string path_;
    FileDescriptor fd_;
    ImageFormat format_ = ImageFormat::Bmp;
    int64_t width_ = 0;
    int64_t height_ = 0;
};

// Reads `n` bytes at `offset` of the piece. Throws EConvertError "<path> is cut
// short" when the file ends first, or with the system's reason.
void readPieceBytes(const PieceFile& piece, uint64_t offset, void* to, std::size_t n);

// Throws EConvertError "<path> is not <what>".
[[noreturn]] void refusePiece(const PieceFile& piece, const std::string& what);

}  // namespace lumirack::scan
