// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/tiff/tiff_writer.h"

#include <libdeflate.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/fs/file_group.h"
#include "base/fs/replace_file.h"
#include "base/fs/seekable_output.h"
#include "base/fs/write_all.h"
#include "slitscan/slit_scan.h"
#include "slitscan/strip_cut.h"

namespace lumirack::scan {

namespace {

constexpr int kChannels = 3;
constexpr std::size_t kTileBytes = std::size_t(kTiffTileSize) * kTiffTileSize * kChannels;
// libdeflate's level 4: on slit-scan results within a few per cent of the slow
// levels' size, at less than half their time.
constexpr int kDeflateLevel = 4;
// Tiles handed to the compressors and not yet written, at most.
constexpr std::size_t kTilesInFlight = 16;
constexpr uint8_t kWhite = 0xFF;

int64_t half(int64_t n) {
    return (n + 1) / 2;
}

int64_t tilesFor(int64_t n) {
    return (n + kTiffTileSize - 1) / kTiffTileSize;
}

// The sizes of the image and of each reduced level.
std::vector<std::pair<int64_t, int64_t>> levelSizes(int64_t width, int64_t height) {
    std::vector<std::pair<int64_t, int64_t>> sizes{{width, height}};
    while (sizes.back().first >= kTiffPyramidWidth) {
        sizes.emplace_back(half(sizes.back().first), half(sizes.back().second));
    }
    return sizes;
}

// The most bytes the page can take: every tile stored, Deflate's worst growth on
// top, and its directory with BigTIFF's 8-byte offsets and counts.
uint64_t pageBound(int64_t width, int64_t height) {
    const uint64_t tiles = uint64_t(tilesFor(width)) * uint64_t(tilesFor(height));
    return tiles * (kTileBytes + kTileBytes / 1024 + 64 + 16) + 4096;
}

bool needsBigTiff(uint64_t bound) {
    // A classic TIFF's offsets are 32-bit; keep well clear of the end.
    return bound > (uint64_t(1) << 32) - (uint64_t(1) << 20);
}

// The file under libtiff: a descriptor this program owns (libtiff never closes it).
// libtiff's messages are kept from the terminal: a failure surfaces as the
// program's own error.
struct Channel {
    int fd = -1;
    bool failed = false;
};

tmsize_t readProc(thandle_t h, void* data, tmsize_t size) {
    auto* c = static_cast<Channel*>(h);
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(c->fd, static_cast<char*>(data) + done, std::size_t(size - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += n;
    }
    return done;
}

tmsize_t writeProc(thandle_t h, void* data, tmsize_t size) {
    auto* c = static_cast<Channel*>(h);
    if (!writeFully(c->fd, data, std::size_t(size))) {
        c->failed = true;
        return -1;
    }
    return size;
}

toff_t seekProc(thandle_t h, toff_t offset, int whence) {
    const off_t at = ::lseek(static_cast<Channel*>(h)->fd, off_t(offset), whence);
    return at < 0 ? toff_t(-1) : toff_t(at);
}

int closeProc(thandle_t) {
    return 0;
}

toff_t sizeProc(thandle_t h) {
    struct stat st {};
    return ::fstat(static_cast<Channel*>(h)->fd, &st) == 0 ? toff_t(st.st_size) : 0;
}

int mapProc(thandle_t, void**, toff_t*) {
    return 0;
}

void unmapProc(thandle_t, void*, toff_t) {}

int quietHandler(TIFF*, void* user, const char*, const char*, va_list) {
    static_cast<Channel*>(user)->failed = true;
    return 1;  // handled: nothing reaches the terminal
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct CloseTiff {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, CloseTiff>;

TiffHandle openTiff(Channel& channel, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        throw EOutOfResources("Out of system resources");
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, quietHandler, &channel);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreWarning, &channel);
    TiffHandle t(TIFFClientOpenExt("result", mode, &channel, readProc, writeProc, seekProc,
                                   closeProc, sizeProc, mapProc, unmapProc, options));
    TIFFOpenOptionsFree(options);
    if (!t) {
        writeFailed();
    }
    return t;
}

void setPageTags(TIFF* t, int64_t width, int64_t height, bool reduced) {
    const bool ok = TIFFSetField(t, TIFFTAG_SUBFILETYPE, reduced ? FILETYPE_REDUCEDIMAGE : 0) &&
                    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width)) &&
                    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height)) &&
                    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) &&
                    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, kChannels) &&
                    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
                    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
                    TIFFSetField(t, TIFFTAG_TILEWIDTH, kTiffTileSize) &&
                    TIFFSetField(t, TIFFTAG_TILELENGTH, kTiffTileSize) &&
                    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
                    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
                    TIFFSetField(t, TIFFTAG_ZIPQUALITY, kDeflateLevel) &&
                    TIFFSetField(t, TIFFTAG_SOFTWARE, "Lumirack " LUMIRACK_VERSION);
    if (!ok) {
        writeFailed();
    }
}

// One level of the image: its size and the column of tiles being filled, RGB,
// as many rows as its tiles cover (those below the image white).
struct Level {
    int64_t width = 0;
    int64_t height = 0;
    int64_t left = 0;    // the band's first column in the level
    int32_t filled = 0;  // columns of the band drawn so far
    std::vector<uint8_t> band;
    // The reduced levels are written to files of their own while the image grows,
    // and copied after it into the result when it is complete.
    FileDescriptor scratch;
    Channel channel;
    TiffHandle tiff;
};

// One tile to compress: the horizontal predictor, then Deflate in a zlib stream, as
// a TIFF reader undoes them. Tiles are compressed on threads of their own, which
// touch nothing but the tile, and written in the order they came, so that the
// same image always makes the same file.
struct TileJob {
    std::size_t level = 0;
    uint32_t tile = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> differences;
    std::vector<uint8_t> packed;
    bool claimed = false;
    bool done = false;
    bool failed = false;
};

void predictAndDeflate(libdeflate_compressor* c, TileJob& job) {
    constexpr std::size_t kRow = std::size_t(kTiffTileSize) * kChannels;
    job.differences.resize(kTileBytes);
    for (std::size_t y = 0; y < std::size_t(kTiffTileSize); ++y) {
        const uint8_t* in = job.pixels.data() + y * kRow;
        uint8_t* out = job.differences.data() + y * kRow;
        std::copy_n(in, kChannels, out);
        for (std::size_t i = kChannels; i < kRow; ++i) {
            out[i] = uint8_t(in[i] - in[i - kChannels]);
        }
    }
    job.packed.resize(libdeflate_zlib_compress_bound(c, kTileBytes));
    const std::size_t n = libdeflate_zlib_compress(c, job.differences.data(), kTileBytes,
                                                   job.packed.data(), job.packed.size());
    job.failed = n == 0;
    job.packed.resize(n);
}

class TileCompressors {
public:
    TileCompressors() {
        const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        for (unsigned i = 0; i < n; ++i) {
            libdeflate_compressor* c = libdeflate_alloc_compressor(kDeflateLevel);
            if (c == nullptr) {
                stop();
                throw EOutOfResources("Out of system resources");
            }
            threads_.emplace_back([this, c] { work(c); });
        }
    }
    TileCompressors(const TileCompressors&) = delete;
    TileCompressors& operator=(const TileCompressors&) = delete;
    ~TileCompressors() { stop(); }

    // A fresh job's place; its pixels are filled by the caller before submit().
    std::unique_ptr<TileJob> job() {
        auto j = spare_.empty() ? std::make_unique<TileJob>() : std::move(spare_.back());
        if (!spare_.empty()) {
            spare_.pop_back();
        }
        j->pixels.resize(kTileBytes);
        j->claimed = j->done = j->failed = false;
        return j;
    }

    void submit(std::unique_ptr<TileJob> j) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(j));
        }
        work_.notify_one();
    }

    // The oldest job once compressed, or none when none waits.
    template <typename Write>
    void writeOldest(Write&& write) {
        std::unique_ptr<TileJob> j;
        {
            std::unique_lock lock(mutex_);
            if (queue_.empty()) {
                return;
            }
            done_.wait(lock, [this] { return queue_.front()->done; });
            j = std::move(queue_.front());
            queue_.pop_front();
        }
        write(*j);
        spare_.push_back(std::move(j));
    }

    std::size_t waiting() {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

private:
    void work(libdeflate_compressor* c) {
        for (;;) {
            TileJob* j = nullptr;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [this, &j] {
                    for (auto& q : queue_) {
                        if (!q->claimed) {
                            j = q.get();
                            return true;
                        }
                    }
                    return stopping_;
                });
                if (j == nullptr) {
                    break;
                }
                j->claimed = true;
            }
            predictAndDeflate(c, *j);
            {
                std::lock_guard lock(mutex_);
                j->done = true;
            }
            done_.notify_all();
        }
        libdeflate_free_compressor(c);
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
        threads_.clear();
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<std::unique_ptr<TileJob>> queue_;  // in the order they are written
    std::vector<std::unique_ptr<TileJob>> spare_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

}  // namespace

bool tiffCanHold(int64_t width, int64_t height) {
    constexpr int64_t kMax = std::numeric_limits<uint32_t>::max();
    return width >= 1 && height >= 1 && width <= kMax && height <= kMax;
}

bool tiffNeedsBigTiff(int64_t width, int64_t height) {
    uint64_t bound = 0;
    for (const auto& [w, h] : levelSizes(width, height)) {
        bound += pageBound(w, h);
    }
    return needsBigTiff(bound);
}

void checkTiffCanHold(int64_t width, int64_t height) {
    if (width == 0 || height == 0) {
        throw EWriteError("An empty result cannot be saved as TIFF");
    }
    if (!tiffCanHold(width, height)) {
        throw EWriteError("The result image of " + std::to_string(width) + " x " +
                          std::to_string(height) + " pixels is too large for a TIFF file");
    }
}

struct TiffWriter::Impl {
    FileReplacement file;
    SeekableOutput output;
    Channel main;
    TiffHandle tiff;
    std::vector<std::unique_ptr<Level>> levels;  // libtiff keeps their channels' places
    ResultImage band;
    bool finished = false;
    // Last, so that the threads stop before anything they might still touch goes.
    TileCompressors compressors;

    Impl(const std::string& path, int64_t width, int32_t height)
        : file(path), output(file), band(kTiffTileSize, height) {
        main.fd = output.fd();
        const auto sizes = levelSizes(width, height);
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            levels.push_back(std::make_unique<Level>());
            Level& l = *levels[k];
            l.width = sizes[k].first;
            l.height = sizes[k].second;
            l.band.assign(std::size_t(tilesFor(l.height)) * kTileBytes, kWhite);
        }
        tiff = openTiff(main, tiffNeedsBigTiff(width, height) ? "w8" : "w");
        setPageTags(tiff.get(), width, height, false);
        for (std::size_t k = 1; k < levels.size(); ++k) {
            Level& l = *levels[k];
            l.scratch.reset(file.openScratch());
            l.channel.fd = l.scratch.get();
            l.tiff = openTiff(l.channel, needsBigTiff(pageBound(l.width, l.height)) ? "w8" : "w");
            setPageTags(l.tiff.get(), l.width, l.height, true);
        }
    }

    TIFF* tiffOf(std::size_t k) { return k == 0 ? tiff.get() : levels[k]->tiff.get(); }
    Channel& channelOf(std::size_t k) { return k == 0 ? main : levels[k]->channel; }

    void check(std::size_t k) {
        if (channelOf(k).failed) {
            writeFailed();
        }
    }

    // The 2:1 reduction of level k's band into level k + 1's.
    void reduce(std::size_t k) {
        const Level& from = *levels[k];
        Level& to = *levels[k + 1];
        const int32_t columns = from.filled;
        const int32_t offset = int32_t(from.left / 2 - to.left);
        const int32_t reduced = int32_t(half(columns));
        constexpr std::size_t kStride = std::size_t(kTiffTileSize) * kChannels;
        for (int64_t y = 0; y < to.height; ++y) {
            const uint8_t* top = from.band.data() + std::size_t(2 * y) * kStride;
            const bool twoRows = 2 * y + 1 < from.height;
            const uint8_t* bottom = top + kStride;
            uint8_t* out =
                to.band.data() + std::size_t(y) * kStride + std::size_t(offset) * kChannels;
            int32_t x = 0;
            if (twoRows) {
                // The whole 2 x 2 boxes, which are nearly all of them.
                for (; 2 * x + 1 < columns; ++x) {
                    const std::size_t a = std::size_t(2 * x) * kChannels;
                    for (int c = 0; c < kChannels; ++c) {
                        out[std::size_t(x) * kChannels + c] =
                            uint8_t((unsigned(top[a + c]) + top[a + kChannels + c] + bottom[a + c] +
                                     bottom[a + kChannels + c] + 2) /
                                    4);
                    }
                }
            }
            // A lone row or column: the mean of the pixels there are.
            for (; x < reduced; ++x) {
                const bool twoColumns = 2 * x + 1 < columns;
                const std::size_t a = std::size_t(2 * x) * kChannels;
                const std::size_t b = a + kChannels;
                const unsigned count = (twoRows ? 2u : 1u) * (twoColumns ? 2u : 1u);
                for (int c = 0; c < kChannels; ++c) {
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
                    out[std::size_t(x) * kChannels + c] = uint8_t((sum + count / 2) / count);
                }
            }
        }
        to.filled = offset + reduced;
    }

    // Level k's band is complete: what it gives the next level, its tiles to the
    // compressors, then the next level's band if that is complete too.
    void emit(std::size_t k) {
        Level& l = *levels[k];
        const bool hasNext = k + 1 < levels.size();
        // The band is drawn anew each time but for the image's last columns: what lies
        // past them (and below the image) is white.
        if (l.filled < kTiffTileSize) {
            constexpr std::size_t kStride = std::size_t(kTiffTileSize) * kChannels;
            for (int64_t y = 0; y < l.height; ++y) {
                uint8_t* row = l.band.data() + std::size_t(y) * kStride;
                std::fill(row + std::size_t(l.filled) * kChannels, row + kStride, kWhite);
            }
        }
        if (hasNext) {
            reduce(k);
        }
        TIFF* t = tiffOf(k);
        for (int64_t r = 0; r < tilesFor(l.height); ++r) {
            auto job = compressors.job();
            job->level = k;
            job->tile = TIFFComputeTile(t, uint32_t(l.left), uint32_t(r * kTiffTileSize), 0, 0);
            std::copy_n(l.band.data() + std::size_t(r) * kTileBytes, kTileBytes,
                        job->pixels.data());
            compressors.submit(std::move(job));
            while (compressors.waiting() > kTilesInFlight) {
                writeOldest();
            }
        }
        l.left += kTiffTileSize;
        l.filled = 0;
        if (hasNext) {
            Level& next = *levels[k + 1];
            if (next.filled == kTiffTileSize || next.left + next.filled >= next.width) {
                emit(k + 1);
            }
        }
    }

    void writeOldest() {
        compressors.writeOldest([this](TileJob& j) {
            if (j.failed ||
                TIFFWriteRawTile(tiffOf(j.level), j.tile, j.packed.data(),
                                 tmsize_t(j.packed.size())) != tmsize_t(j.packed.size())) {
                writeFailed();
            }
            check(j.level);
        });
    }

    void nextBand() {
        Level& l = *levels[0];
        if (l.left >= l.width) {
            return;
        }
        // 0xAARRGGBB to R, G, B.
        l.filled = int32_t(std::min<int64_t>(kTiffTileSize, l.width - l.left));
        for (int32_t y = 0; y < band.height(); ++y) {
            const uint32_t* in = band.row(y);
            uint8_t* out = l.band.data() + std::size_t(y) * kTiffTileSize * kChannels;
            for (int32_t x = 0; x < l.filled; ++x) {
                const uint32_t p = in[x];
                out[0] = uint8_t(p >> 16);
                out[1] = uint8_t(p >> 8);
                out[2] = uint8_t(p);
                out += kChannels;
            }
        }
        std::fill(band.data(), band.data() + std::size_t(band.width()) * band.height(),
                  ResultImage::kWhite);
        emit(0);
    }

    // Level k's tiles, from its own file into the result's next page.
    void copyLevel(std::size_t k) {
        Level& l = *levels[k];
        if (!TIFFWriteDirectory(l.tiff.get())) {
            writeFailed();
        }
        l.tiff.reset();
        check(k);
        if (::lseek(l.scratch.get(), 0, SEEK_SET) != 0) {
            writeFailed();
        }
        TiffHandle in = openTiff(l.channel, "r");
        TIFF* out = tiff.get();
        setPageTags(out, l.width, l.height, true);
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
        while (levels[0]->left < levels[0]->width) {
            nextBand();
        }
        while (compressors.waiting() > 0) {
            writeOldest();
        }
        if (!TIFFWriteDirectory(tiff.get())) {
            writeFailed();
        }
        for (std::size_t k = 1; k < levels.size(); ++k) {
            copyLevel(k);
            levels[k]->scratch.reset();
        }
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

TiffWriter::TiffWriter(const std::string& path, int64_t width, int32_t height) {
    checkTiffCanHold(width, height);
    impl_ = std::make_unique<Impl>(path, width, height);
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

void TiffWriter::finish() {
    impl_->finish(nullptr);
}

void TiffWriter::finish(ReplaceGroup& group) {
    impl_->finish(&group);
}

TiffSink::TiffSink(std::string path, int32_t stripWidth, int32_t stripHeight, int32_t slitColumn)
    : path_(std::move(path)), w_(stripWidth), h_(stripHeight), sx_(slitColumn) {}

TiffSink::~TiffSink() = default;

void TiffSink::begin(int64_t strips) {
    const int64_t width =
        StripCut{SlitAxis::Columns, sx_, w_, h_}.extent(std::max<int64_t>(strips, 0)).width;
    checkTiffCanHold(width, h_);
    writer_ = std::make_unique<TiffWriter>(path_, width, h_);
}

void TiffSink::take(int64_t index, const PictureView& picture) {
    TiffWriter& t = *writer_;
    const int64_t x = index * w_;
    const int64_t end = x + w_;
    // A strip may cross into the next bands, and a wide one cover several.
    while (!t.done()) {
        copyStrip(picture, sx_, w_, h_, t.band(), x - t.bandLeft());
        if (end < t.bandLeft() + kTiffTileSize) {
            return;
        }
        t.nextBand();
    }
}

void TiffSink::finish() {
    writer_->finish();
}

void TiffSink::finish(ReplaceGroup& group) {
    writer_->finish(group);
}

namespace {

// The image handed in band by band.
void writeBands(TiffWriter& t, const ResultImage& image) {
    while (!t.done()) {
        ResultImage& band = t.band();
        const int64_t left = t.bandLeft();
        const int32_t columns = int32_t(std::min<int64_t>(kTiffTileSize, image.width() - left));
        for (int32_t y = 0; y < image.height(); ++y) {
            std::memcpy(band.row(y), image.row(y) + left, std::size_t(columns) * sizeof(uint32_t));
        }
        t.nextBand();
    }
}

}  // namespace

void saveTiff(const ResultImage& image, const std::string& path) {
    TiffWriter t(path, image.width(), image.height());
    writeBands(t, image);
    t.finish();
}

void addTiff(ReplaceGroup& group, const ResultImage& image, const std::string& path) {
    TiffWriter t(path, image.width(), image.height());
    writeBands(t, image);
    t.finish(group);
}

}  // namespace lumirack::scan
