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

// The horizontal predictor: each sample less the one of the pixel before it, as
// samples of that type (16-bit ones in the machine's order, the file's).
template <class Sample, std::size_t channels>
void predict(const TileJob& job, std::vector<uint8_t>& differences) {
    constexpr std::size_t kRow = std::size_t(kTiffTileSize) * channels;
    const Sample* pixels = reinterpret_cast<const Sample*>(job.pixels.data());
    Sample* diffs = reinterpret_cast<Sample*>(differences.data());
    // For each row of the tile, the first pixel is copied as it is. Each later sample becomes its
    // difference from the same sample one pixel back, wrapping in the sample's width: 8-bit 10
    // then 5 gives 251.
    for (std::size_t y = 0; y < std::size_t(kTiffTileSize); ++y) {
        const Sample* in = pixels + y * kRow;
        Sample* out = diffs + y * kRow;
        std::copy_n(in, channels, out);
        for (std::size_t i = channels; i < kRow; ++i) {
            out[i] = Sample(in[i] - in[i - channels]);
        }
    }
}

void predictAndDeflate(libdeflate_compressor* c, TileJob& job) {
    const std::size_t bytes = tileBytes(job.samples);
    // The predictor runs over the whole tile, white padding included.
    job.differences.resize(bytes);
    if (job.samples.bytes == 1) {
        predict<uint8_t, 3>(job, job.differences);
    } else if (job.samples.channels == 1) {
        predict<uint16_t, 1>(job, job.differences);
    } else {
        predict<uint16_t, 3>(job, job.differences);
    }
    // `packed` is sized to libdeflate's bound, so compression has room for its worst case. A
    // return of 0 is the only failure it signals, and writeOldest() turns `failed` into an error.
    job.packed.resize(libdeflate_zlib_compress_bound(c, bytes));
    const std::size_t n = libdeflate_zlib_compress(c, job.differences.data(), bytes,
                                                   job.packed.data(), job.packed.size());
    job.failed = n == 0;
    // This trims to the stream's length, or empties `packed` on failure.
    job.packed.resize(n);
}

}  // namespace

std::vector<TileCompressors::Worker> tileCompressors() {
    // hardware_concurrency() is 0 when unknown, which the clamp turns into one worker. At most
    // four are made.
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<TileCompressors::Worker> workers;
    for (unsigned i = 0; i < n; ++i) {
        libdeflate_compressor* made = libdeflate_alloc_compressor(kTiffDeflateLevel);
        // If allocation fails, compressors made earlier are freed by their shared_ptrs as
        // `workers` unwinds.
        if (made == nullptr) {
            throw EOutOfResources("Out of system resources");
        }
        // Shared only so that the worker can be copied; its thread alone uses it.
        std::shared_ptr<libdeflate_compressor> c(made, libdeflate_free_compressor);
        workers.emplace_back([c](TileJob& job) {
            // Copied tiles were packed by the caller and go to the file untouched.
            if (!job.copied) {
                predictAndDeflate(c.get(), job);
            }
        });
    }
    return workers;
}

}  // namespace lumirack::scan
