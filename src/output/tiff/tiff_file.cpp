// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/tiff/tiff_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/errors.h"
#include "base/fs/write_all.h"
#include "output/tiff/tiff_writer.h"

namespace lumirack::scan {

namespace {

// Connects libtiff to the descriptor in a TiffChannel: the callbacks read, write, seek and measure
// that descriptor, and a failed write or any libtiff error sets the channel's `failed` flag, which
// callers test after libtiff calls because the handlers keep messages off the terminal.
// tryOpenTiff opens a handle through these callbacks and gives a null handle on failure; openTiff
// turns that into a write failure; setPageTags sets the tags every page is written with.
tmsize_t readProc(thandle_t h, void* data, tmsize_t size) {
    auto* c = static_cast<TiffChannel*>(h);
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(c->fd, static_cast<char*>(data) + done, std::size_t(size - done));
        // An interrupted read is retried without counting it.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of file or an error ends the loop, and libtiff is given the short count rather than
        // an error.
        if (n <= 0) {
            break;
        }
        done += n;
    }
    return done;
}

tmsize_t writeProc(thandle_t h, void* data, tmsize_t size) {
    auto* c = static_cast<TiffChannel*>(h);
    if (!writeFully(c->fd, data, std::size_t(size))) {
        // Marks the channel, so a failed write is told apart after libtiff returns.
        c->failed = true;
        return -1;
    }
    return size;
}

toff_t seekProc(thandle_t h, toff_t offset, int whence) {
    const off_t at = ::lseek(static_cast<TiffChannel*>(h)->fd, off_t(offset), whence);
    // lseek's failure becomes toff_t(-1), and any other offset passes through unchanged.
    return at < 0 ? toff_t(-1) : toff_t(at);
}

int closeProc(thandle_t) {
    // Closing leaves the descriptor open for whoever holds it.
    return 0;
}

toff_t sizeProc(thandle_t h) {
    struct stat st {};
    // A failing fstat reports a size of 0.
    return ::fstat(static_cast<TiffChannel*>(h)->fd, &st) == 0 ? toff_t(st.st_size) : 0;
}

int mapProc(thandle_t, void**, toff_t*) {
    // Returning 0 refuses mapping, so libtiff reads only through readProc.
    return 0;
}

void unmapProc(thandle_t, void*, toff_t) {}

int quietHandler(TIFF*, void* user, const char*, const char*, va_list) {
    // Any libtiff error marks the channel, even from a call that then reports success.
    static_cast<TiffChannel*>(user)->failed = true;
    return 1;  // handled: nothing reaches the terminal
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

}  // namespace

TiffHandle tryOpenTiff(TiffChannel& channel, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        throw EOutOfResources("Out of system resources");
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, quietHandler, &channel);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreWarning, &channel);
    // The handlers get &channel, so the channel must outlive the handle.
    TiffHandle t(TIFFClientOpenExt("result", mode, &channel, readProc, writeProc, seekProc,
                                   closeProc, sizeProc, mapProc, unmapProc, options));
    TIFFOpenOptionsFree(options);
    return t;
}

TiffHandle openTiff(TiffChannel& channel, const char* mode) {
    TiffHandle t = tryOpenTiff(channel, mode);
    if (!t) {
        writeFailed();
    }
    return t;
}

void setPageTags(TIFF* t, int64_t width, int64_t height, bool reduced, TiffSamples samples) {
    // The && chain stops at the first tag libtiff refuses. Every page is tiled kTiffTileSize
    // square with deflate and the horizontal predictor, the pair that PieceColumns::packedAsOurs
    // tests for in a piece; 2-byte samples give 16 bits per sample.
    const bool ok =
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, reduced ? FILETYPE_REDUCEDIMAGE : 0) &&
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width)) &&
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height)) &&
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8 * samples.bytes) &&
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples.channels) &&
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                     samples.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB) &&
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
        TIFFSetField(t, TIFFTAG_TILEWIDTH, kTiffTileSize) &&
        TIFFSetField(t, TIFFTAG_TILELENGTH, kTiffTileSize) &&
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
        TIFFSetField(t, TIFFTAG_ZIPQUALITY, kTiffDeflateLevel) &&
        TIFFSetField(t, TIFFTAG_SOFTWARE, "Lumirack " LUMIRACK_VERSION);
    if (!ok) {
        writeFailed();
    }
}

}  // namespace lumirack::scan
