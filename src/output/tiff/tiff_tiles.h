// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A TIFF result's tiles compressed on threads of their own: the horizontal
// predictor, then Deflate in a zlib stream, as a TIFF reader undoes them. The
// threads touch nothing but the tile, and the tiles are written in the order they
// came, so that the same image always makes the same file.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/threads/ordered_workers.h"
#include "output/tiff/tiff_file.h"

namespace lumirack::scan {

struct TileJob {
    TiffSamples samples;
    std::size_t level = 0;
    uint32_t tile = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> differences;
    std::vector<uint8_t> packed;
    // Packed already (a tile copied from another file of the same making): the
    // compressor leaves it as it is.
    bool copied = false;
    bool failed = false;
};

using TileCompressors = OrderedWorkers<TileJob>;

// A compressor for each thread there is to spare, up to four, each with its own
// Deflate state. Throws EOutOfResources when one cannot be had.
std::vector<TileCompressors::Worker> tileCompressors();

}  // namespace lumirack::scan
