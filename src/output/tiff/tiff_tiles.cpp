// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/tiff/tiff_tiles.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "base/errors.h"
#include "output/tiff/tiff_pyramid.h"

namespace lumirack::scan {

namespace {

void predictAndDeflate(libdeflate_compressor* c, TileJob& job) {
    constexpr int kChannels = kTiffChannels;
    constexpr std::size_t kRow = std::size_t(kTiffTileSize) * kChannels;
    job.differences.resize(kTiffTileBytes);
    for (std::size_t y = 0; y < std::size_t(kTiffTileSize); ++y) {
        const uint8_t* in = job.pixels.data() + y * kRow;
        uint8_t* out = job.differences.data() + y * kRow;
        std::copy_n(in, kChannels, out);
        for (std::size_t i = kChannels; i < kRow; ++i) {
            out[i] = uint8_t(in[i] - in[i - kChannels]);
        }
    }
    job.packed.resize(libdeflate_zlib_compress_bound(c, kTiffTileBytes));
    const std::size_t n = libdeflate_zlib_compress(c, job.differences.data(), kTiffTileBytes,
                                                   job.packed.data(), job.packed.size());
    job.failed = n == 0;
    job.packed.resize(n);
}

}  // namespace

std::vector<TileCompressors::Worker> tileCompressors() {
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<TileCompressors::Worker> workers;
    for (unsigned i = 0; i < n; ++i) {
        libdeflate_compressor* made = libdeflate_alloc_compressor(kTiffDeflateLevel);
        if (made == nullptr) {
            throw EOutOfResources("Out of system resources");
        }
        // Shared only so that the worker can be copied; its thread alone uses it.
        std::shared_ptr<libdeflate_compressor> c(made, libdeflate_free_compressor);
        workers.emplace_back([c](TileJob& job) {
            if (!job.copied) {
                predictAndDeflate(c.get(), job);
            }
        });
    }
    return workers;
}

}  // namespace lumirack::scan
