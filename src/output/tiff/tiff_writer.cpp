// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/tiff/tiff_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "base/errors.h"
#include "base/fs/file_group.h"
#include "base/fs/replace_file.h"
#include "base/fs/seekable_output.h"
#include "output/tiff/tiff_file.h"
#include "output/tiff/tiff_pyramid.h"
#include "output/tiff/tiff_tiles.h"

namespace lumirack::scan {

namespace {

// Tiles handed to the compressors and not yet written, at most.
constexpr std::size_t kTilesInFlight = 16;

}  // namespace

bool tiffCanHold(int64_t width, int64_t height) {
    // TIFF stores each side as a 32-bit value, so sides run 1 .. 2^32 - 1.
    constexpr int64_t kMax = std::numeric_limits<uint32_t>::max();
    return width >= 1 && height >= 1 && width <= kMax && height <= kMax;
}

bool tiffNeedsBigTiff(int64_t width, int64_t height, int32_t deepChannels) {
    uint64_t bound = 0;
    // Every page goes into the one file, so the whole pyramid's bounds are summed before the 4 GiB
    // test.
    for (const auto& [w, h] : levelSizes(width, height)) {
        bound += pageBound(w, h, TiffSamples::of(deepChannels));
    }
    return needsBigTiff(bound);
}

void checkTiffCanHold(int64_t width, int64_t height) {
    // An empty side is tested first so that it gets its own message.
    if (width == 0 || height == 0) {
        throw EWriteError("An empty result cannot be saved as TIFF");
    }
    if (!tiffCanHold(width, height)) {
        throw EWriteError("The result image of " + std::to_string(width) + " x " +
                          std::to_string(height) + " pixels is too large for a TIFF file");
    }
}

// Each Level is held by unique_ptr so that its channel stays at one address while libtiff holds
// it, even as the vector grows. `output` is built from `file`, so their order of declaration
// matters.
struct TiffWriter::Impl {
    FileReplacement file;
    SeekableOutput output;
    TiffChannel main;
    TiffHandle tiff;
    std::vector<std::unique_ptr<Level>> levels;  // libtiff keeps their channels' places
    ResultImage band;
    TiffSamples samples;
    bool finished = false;
    // Last, so that the threads stop before anything they might still touch goes.
    TileCompressors compressors{tileCompressors()};

    // `band` is one column of tiles wide and as high as the result. Each level's own band is
    // allocated once as white, over whole tiles. A height of 1000 at 8 bits gives 4 tiles of
    // 196608 bytes, which is 786432 bytes.
    Impl(const std::string& path, int64_t width, int32_t height, int32_t deepChannels)
        : file(path),
          output(file),
          band(kTiffTileSize, height, deepChannels),
          samples(TiffSamples::of(deepChannels)) {
        main.fd = output.fd();
        const auto sizes = levelSizes(width, height);
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            levels.push_back(std::make_unique<Level>());
            Level& l = *levels[k];
            l.samples = samples;
            l.width = sizes[k].first;
            l.height = sizes[k].second;
            l.band.assign(std::size_t(tilesFor(l.height)) * tileBytes(samples), kTiffWhite);
        }
        // The main file's format comes from the bound of every page together. Each scratch file
        // holds one page, so it is judged on that page's bound alone.
        tiff = openTiff(main, tiffNeedsBigTiff(width, height, deepChannels) ? "w8" : "w");
        setPageTags(tiff.get(), width, height, false, samples);
        // Level 0 writes straight into the result, so only the reduced levels get scratch files.
        for (std::size_t k = 1; k < levels.size(); ++k) {
            Level& l = *levels[k];
            l.scratch.reset(file.openScratch());
            l.channel.fd = l.scratch.get();
            l.tiff = openTiff(l.channel,
                              needsBigTiff(pageBound(l.width, l.height, samples)) ? "w8" : "w");
            setPageTags(l.tiff.get(), l.width, l.height, true, samples);
        }
    }

    // Level 0's own `tiff` and `channel` members are left unused; its page goes through `tiff` and
    // `main`.
    TIFF* tiffOf(std::size_t k) { return k == 0 ? tiff.get() : levels[k]->tiff.get(); }
    TiffChannel& channelOf(std::size_t k) { return k == 0 ? main : levels[k]->channel; }

    void check(std::size_t k) {
        // `failed` is set by libtiff's error reports or a failed write on that descriptor; this
        // turns it into the writer's error.
        if (channelOf(k).failed) {
            writeFailed();
        }
    }

    // Level k's band is complete: what it gives the next level, its tiles to the
    // compressors, then the next level's band if that is complete too.
    void emit(std::size_t k, std::vector<std::vector<uint8_t>>* packed = nullptr) {
        Level& l = *levels[k];
        const bool hasNext = k + 1 < levels.size();
        // The band is drawn anew each time but for the image's last columns: what lies
        // past them (and below the image) is white.
        if (l.filled < kTiffTileSize) {
            const std::size_t pixel = samples.pixelBytes();
            const std::size_t stride = std::size_t(kTiffTileSize) * pixel;
            for (int64_t y = 0; y < l.height; ++y) {
                uint8_t* row = l.band.data() + std::size_t(y) * stride;
                std::fill(row + std::size_t(l.filled) * pixel, row + stride, kTiffWhite);
            }
        }
        // Reducing has to come before `left` advances, since reduceSamples() places its columns by
        // from.left.
        if (hasNext) {
            reduce(*levels[k], *levels[k + 1]);
        }
        TIFF* t = tiffOf(k);
        for (int64_t r = 0; r < tilesFor(l.height); ++r) {
            // Each row of tiles becomes one job. The pixels are copied out because this band is
            // redrawn while the job may still be waiting.
            auto job = compressors.job();
            const std::size_t bytes = tileBytes(samples);
            job->samples = samples;
            job->level = k;
            job->tile = TIFFComputeTile(t, uint32_t(l.left), uint32_t(r * kTiffTileSize), 0, 0);
            // Only level 0 is ever called with `packed`; reduced levels are always compressed from
            // their pixels.
            job->copied = packed != nullptr;
            if (packed) {
                job->packed = std::move((*packed)[std::size_t(r)]);
            } else {
                job->pixels.resize(bytes);
                std::copy_n(l.band.data() + std::size_t(r) * bytes, bytes, job->pixels.data());
            }
            compressors.submit(std::move(job));
            // Writing the oldest tiles here keeps at most kTilesInFlight in memory. Tiles still
            // reach the file in the order submitted.
            while (compressors.waiting() > kTilesInFlight) {
                writeOldest();
            }
        }
        l.left += kTiffTileSize;
        l.filled = 0;
        if (hasNext) {
            Level& next = *levels[k + 1];
            // The next band is emitted when it is full or reaches its level's width, and this can
            // cascade down the pyramid. For width 300, level 1 (width 150) gets 128 columns from
            // band 0 and 22 from band 256; 150 >= 150 emits it.
            if (next.filled == kTiffTileSize || next.left + next.filled >= next.width) {
                emit(k + 1);
            }
        }
    }

    void writeOldest() {
        compressors.takeOldest([this](TileJob& j) {
            // A failed compression counts as a write failure. So does a raw write shorter than the
            // tile. check() then catches errors libtiff reported while writing.
            if (j.failed ||
                TIFFWriteRawTile(tiffOf(j.level), j.tile, j.packed.data(),
                                 tmsize_t(j.packed.size())) != tmsize_t(j.packed.size())) {
                writeFailed();
            }
            check(j.level);
        });
    }

    void nextBand(std::vector<std::vector<uint8_t>>* packed = nullptr) {
        Level& l = *levels[0];
        // Once every column has been handed in, this does nothing, and a packed set is ignored.
        if (l.left >= l.width) {
            return;
        }
        // This counts the image's columns in this band: width 600 at left 512 gives 88.
        l.filled = int32_t(std::min<int64_t>(kTiffTileSize, l.width - l.left));
        const std::size_t stride = std::size_t(kTiffTileSize) * samples.pixelBytes();
        for (int32_t y = 0; y < band.height(); ++y) {
            uint8_t* out = l.band.data() + std::size_t(y) * stride;
            if (band.deep()) {
                // The samples as they are: the file is in the machine's byte order.
                std::memcpy(out, band.samples(y), std::size_t(l.filled) * samples.pixelBytes());
                continue;
            }
            // 0xAARRGGBB to R, G, B.
            const uint32_t* in = band.row(y);
            // The alpha byte is dropped.
            for (int32_t x = 0; x < l.filled; ++x) {
                const uint32_t p = in[x];
                out[0] = uint8_t(p >> 16);
                out[1] = uint8_t(p >> 8);
                out[2] = uint8_t(p);
                out += 3;
            }
        }
        // All 0xFF is white both as 0xFFFFFFFF pixels and as 16-bit samples, so the next band is
        // handed out white.
        std::memset(band.data(), 0xFF, band.byteCount());
        emit(0, packed);
    }

    // Level k's tiles, from its own file into the result's next page.
    void copyLevel(std::size_t k) {
        Level& l = *levels[k];
        // The scratch page's directory is written, then the handle is closed, and check() catches
        // what libtiff reported on closing.
        if (!TIFFWriteDirectory(l.tiff.get())) {
            writeFailed();
        }
        l.tiff.reset();
        check(k);
        // The descriptor is rewound so that reading starts at the scratch file's header.
        if (::lseek(l.scratch.get(), 0, SEEK_SET) != 0) {
            writeFailed();
        }
        TiffHandle in = openTiff(l.channel, "r");
        TIFF* out = tiff.get();
        // Page tags match the scratch page, so tile indices match one for one. Every tile was
        // written, so a zero byte count counts as a failure.
        setPageTags(out, l.width, l.height, true, samples);
        std::vector<uint8_t> raw;
        const uint32_t tiles = TIFFNumberOfTiles(in.get());
        for (uint32_t i = 0; i < tiles; ++i) {
            const uint64_t size = TIFFGetStrileByteCount(in.get(), i);
            raw.resize(std::size_t(size));
            if (size == 0 ||
                TIFFReadRawTile(in.get(), i, raw.data(), tmsize_t(size)) != tmsize_t(size) ||
                TIFFWriteRawTile(out, i, raw.data(), tmsize_t(size)) != tmsize_t(size)) {
                writeFailed();
            }
        }
        check(k);
        check(0);
        if (!TIFFWriteDirectory(out)) {
            writeFailed();
        }
    }

    // Into `group` when there is one, or else in place at once.
    void finish(ReplaceGroup* group) {
        // Columns never handed in are emitted from the white band, so every level completes.
        while (levels[0]->left < levels[0]->width) {
            nextBand();
        }
        // Every tile must be in the file before level 0's directory is written.
        while (compressors.waiting() > 0) {
            writeOldest();
        }
        if (!TIFFWriteDirectory(tiff.get())) {
            writeFailed();
        }
        // Reduced pages are copied in order, each after the page before it, so the pyramid follows
        // the image in the file.
        for (std::size_t k = 1; k < levels.size(); ++k) {
            copyLevel(k);
            levels[k]->scratch.reset();
        }
        // Closing the handle lets libtiff flush. check(0) comes after it so that errors reported
        // on closing still surface.
        tiff.reset();
        check(0);
        output.complete();
        if (group) {
            group->add(file);
        } else {
            file.commit();
        }
        finished = true;
    }
};

TiffWriter::TiffWriter(const std::string& path, int64_t width, int32_t height,
                       int32_t deepChannels) {
    // The size is refused before Impl, so no file is made.
    checkTiffCanHold(width, height);
    impl_ = std::make_unique<Impl>(path, width, height, deepChannels);
}

TiffWriter::~TiffWriter() = default;

int64_t TiffWriter::width() const {
    return impl_->levels[0]->width;
}

int32_t TiffWriter::height() const {
    return int32_t(impl_->levels[0]->height);
}

ResultImage& TiffWriter::band() {
    return impl_->band;
}

int64_t TiffWriter::bandLeft() const {
    return impl_->levels[0]->left;
}

bool TiffWriter::done() const {
    return impl_->levels[0]->left >= impl_->levels[0]->width;
}

void TiffWriter::nextBand() {
    impl_->nextBand();
}

void TiffWriter::nextBand(std::vector<std::vector<uint8_t>> packedTiles) {
    // One packed tile is needed per row of tiles of the image; any other count is refused through
    // writeFailed().
    if (packedTiles.size() != std::size_t(tilesFor(impl_->levels[0]->height))) {
        writeFailed();
    }
    impl_->nextBand(&packedTiles);
}

void TiffWriter::finish() {
    impl_->finish(nullptr);
}

void TiffWriter::finish(ReplaceGroup& group) {
    impl_->finish(&group);
}

namespace {

// The image handed in band by band.
void writeBands(TiffWriter& t, const ResultImage& image) {
    while (!t.done()) {
        ResultImage& band = t.band();
        const int64_t left = t.bandLeft();
        // The last band takes only the image's remaining columns. The writer was made with the
        // image's deep channels, so both sides share one pixel layout.
        const int32_t columns = int32_t(std::min<int64_t>(kTiffTileSize, image.width() - left));
        const std::size_t pixel = image.bytesPerPixel();
        for (int32_t y = 0; y < image.height(); ++y) {
            const uint8_t* from = image.deep() ? reinterpret_cast<const uint8_t*>(image.samples(y))
                                               : reinterpret_cast<const uint8_t*>(image.row(y));
            uint8_t* to = band.deep() ? reinterpret_cast<uint8_t*>(band.samples(y))
                                      : reinterpret_cast<uint8_t*>(band.row(y));
            std::memcpy(to, from + std::size_t(left) * pixel, std::size_t(columns) * pixel);
        }
        t.nextBand();
    }
}

}  // namespace

void saveTiff(const ResultImage& image, const std::string& path) {
    // If anything throws before finish(), the writer's destructor drops the file.
    TiffWriter t(path, image.width(), image.height(), image.deepChannels());
    writeBands(t, image);
    t.finish();
}

void addTiff(ReplaceGroup& group, const ResultImage& image, const std::string& path) {
    TiffWriter t(path, image.width(), image.height(), image.deepChannels());
    writeBands(t, image);
    t.finish(group);
}

}  // namespace lumirack::scan
