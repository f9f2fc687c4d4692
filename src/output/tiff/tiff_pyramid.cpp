// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/tiff/tiff_pyramid.h"

namespace lumirack::scan {

// Starts from the image and appends halved sizes while the last level is still at least
// kTiffPyramidWidth wide, so the last entry is the first one narrower than that. Width 3000 gives
// 3000, 1500 and 750; a width under 1024 gives the image alone and no reduced page. Heights are
// halved alongside, rounding up, so a height of 5 goes 5, 3, 2.
std::vector<std::pair<int64_t, int64_t>> levelSizes(int64_t width, int64_t height) {
    std::vector<std::pair<int64_t, int64_t>> sizes{{width, height}};
    while (sizes.back().first >= kTiffPyramidWidth) {
        sizes.emplace_back(half(sizes.back().first), half(sizes.back().second));
    }
    return sizes;
}

uint64_t pageBound(int64_t width, int64_t height, TiffSamples samples) {
    // Every tile is counted as stored. For 8-bit RGB a tile is 256 x 256 x 3 = 196608 bytes, so
    // each tile is bounded by 196608 + 192 + 80 = 196880 bytes, with 4096 added once for the rest
    // of the directory.
    const uint64_t tiles = uint64_t(tilesFor(width)) * uint64_t(tilesFor(height));
    const uint64_t bytes = tileBytes(samples);
    return tiles * (bytes + bytes / 1024 + 64 + 16) + 4096;
}

bool needsBigTiff(uint64_t bound) {
    // A classic TIFF's offsets are 32-bit; keep well clear of the end.
    return bound > (uint64_t(1) << 32) - (uint64_t(1) << 20);
}

namespace {

// Of samples of that type, so many a pixel: known when compiled, as the loops over
// them are most of a TIFF's reduction.
template <class Sample, std::size_t channels>
void reduceSamples(const Level& from, Level& to) {
    // Only the band's drawn columns are read. The reduced columns land at from.left / 2 in the
    // next level: with bands 256 wide, offset is 0 or 128, so two bands of `from` fill one band of
    // `to`. For example, from.left 256 and to.left 0 give offset 128.
    const int32_t columns = from.filled;
    const int32_t offset = int32_t(from.left / 2 - to.left);
    const int32_t reduced = int32_t(half(columns));
    constexpr std::size_t kStride = std::size_t(kTiffTileSize) * channels;
    const Sample* fromBand = reinterpret_cast<const Sample*>(from.band.data());
    Sample* toBand = reinterpret_cast<Sample*>(to.band.data());
    for (int64_t y = 0; y < to.height; ++y) {
        const Sample* top = fromBand + std::size_t(2 * y) * kStride;
        // `bottom` is read only when twoRows holds: at an odd height the last output row uses the
        // top row alone.
        const bool twoRows = 2 * y + 1 < from.height;
        const Sample* bottom = top + kStride;
        Sample* out = toBand + std::size_t(y) * kStride + std::size_t(offset) * channels;
        int32_t x = 0;
        if (twoRows) {
            // The whole 2 x 2 boxes, which are nearly all of them.
            for (; 2 * x + 1 < columns; ++x) {
                const std::size_t a = std::size_t(2 * x) * channels;
                for (std::size_t c = 0; c < channels; ++c) {
                    out[std::size_t(x) * channels + c] =
                        Sample((unsigned(top[a + c]) + top[a + channels + c] + bottom[a + c] +
                                bottom[a + channels + c] + 2) /
                               4);
                }
            }
        }
        // A lone row or column: the mean of the pixels there are.
        for (; x < reduced; ++x) {
            const bool twoColumns = 2 * x + 1 < columns;
            const std::size_t a = std::size_t(2 * x) * channels;
            const std::size_t b = a + channels;
            const unsigned count = (twoRows ? 2u : 1u) * (twoColumns ? 2u : 1u);
            for (std::size_t c = 0; c < channels; ++c) {
                unsigned sum = top[a + c];
                if (twoColumns) {
                    sum += top[b + c];
                }
                if (twoRows) {
                    sum += bottom[a + c];
                    if (twoColumns) {
                        sum += bottom[b + c];
                    }
                }
                out[std::size_t(x) * channels + c] = Sample((sum + count / 2) / count);
            }
        }
    }
    // The next band is drawn up to here, which emit() compares with kTiffTileSize and the level's
    // width.
    to.filled = offset + reduced;
}

}  // namespace

void reduce(const Level& from, Level& to) {
    // A 1-byte sample means 8-bit RGB. For 2-byte samples, one channel is grey, and any other
    // count takes the three-channel path.
    if (from.samples.bytes == 1) {
        reduceSamples<uint8_t, 3>(from, to);
    } else if (from.samples.channels == 1) {
        reduceSamples<uint16_t, 1>(from, to);
    } else {
        reduceSamples<uint16_t, 3>(from, to);
    }
}

}  // namespace lumirack::scan
