// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pyramid of a TIFF result: the image and each reduced level after it, half
// the size of the one before, and the column of tiles each level is filling. A
// level's band is reduced into the next one's as it completes, so that memory
// holds one column of tiles a level, however long the result.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/fs/file_descriptor.h"
#include "output/tiff/tiff_file.h"
#include "output/tiff/tiff_writer.h"

namespace lumirack::scan {

// White in every sample, 8-bit or 16-bit.
constexpr uint8_t kTiffWhite = 0xFF;

// The bytes of one tile of those samples.
inline std::size_t tileBytes(TiffSamples samples) {
    return std::size_t(kTiffTileSize) * kTiffTileSize * samples.pixelBytes();
}

// A level's side from the one before: halved, rounding up.
inline int64_t half(int64_t n) {
    return (n + 1) / 2;
}

// The tiles that cover `n` columns or rows.
inline int64_t tilesFor(int64_t n) {
    return (n + kTiffTileSize - 1) / kTiffTileSize;
}

// The sizes of the image and of each reduced level.
std::vector<std::pair<int64_t, int64_t>> levelSizes(int64_t width, int64_t height);

// The most bytes the page can take: every tile stored, Deflate's worst growth on
// top, and its directory with BigTIFF's 8-byte offsets and counts.
uint64_t pageBound(int64_t width, int64_t height, TiffSamples samples = {});

// Whether pages of that many bytes at most need BigTIFF's offsets.
bool needsBigTiff(uint64_t bound);

// One level of the image: its size and the column of tiles being filled, of its
// samples, as many rows as its tiles cover (those below the image white).
struct Level {
    TiffSamples samples;
    int64_t width = 0;
    int64_t height = 0;
    int64_t left = 0;    // the band's first column in the level
    int32_t filled = 0;  // columns of the band drawn so far
    std::vector<uint8_t> band;
    // The reduced levels are written to files of their own while the image grows,
    // and copied after it into the result when it is complete.
    FileDescriptor scratch;
    TiffChannel channel;
    TiffHandle tiff;
};

// The 2:1 reduction of `from`'s band into `to`'s, the next level's (of the same
// samples): each sample the mean of the 2 x 2 below it, rounded to the nearest
// (halves up), the mean of the pixels there are at an odd edge.
void reduce(const Level& from, Level& to);

}  // namespace lumirack::scan
