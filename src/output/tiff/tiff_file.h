// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A TIFF file under libtiff, through a descriptor this program owns: libtiff reads
// and writes by the calls given here, never closes the descriptor, and keeps its
// messages from the terminal, so that a failure surfaces as the program's own
// error. The tags every page of a result carries are set here too.

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lumirack::scan {

// How a page's pixels are stored: RGB of 8 bits a sample, or of a deep result's 16
// bits, RGB or grey alone (in the machine's own byte order, which the file is
// written in).
struct TiffSamples {
    int channels = 3;
    int bytes = 1;  // a sample's

    // The samples of a result with that many deep channels (0: 32-bit pixels).
    static TiffSamples of(int deepChannels) {
        return deepChannels > 0 ? TiffSamples{deepChannels, 2} : TiffSamples{};
    }
    std::size_t pixelBytes() const { return std::size_t(channels) * std::size_t(bytes); }
};
// libdeflate's level 4: on slit-scan results within a few per cent of the slow
// levels' size, at less than half their time.
constexpr int kTiffDeflateLevel = 4;

// What libtiff is handed for one file: the descriptor, and whether anything has
// failed on it (a write, or any error libtiff reports).
struct TiffChannel {
    int fd = -1;
    bool failed = false;
};

struct CloseTiff {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, CloseTiff>;

// Opens the channel's descriptor in libtiff's `mode` ("w", "w8" for BigTIFF, "r").
// The channel must outlive the handle. Throws EWriteError "Stream write error"
// when libtiff cannot, EOutOfResources when it has no memory to try.
TiffHandle openTiff(TiffChannel& channel, const char* mode);
// The same, but an empty handle when libtiff cannot open it (a file that is not
// TIFF, or a damaged one).
TiffHandle tryOpenTiff(TiffChannel& channel, const char* mode);

// The tags of a page of `width` x `height`: tiled RGB (or grey) of those samples,
// Deflate with the horizontal predictor, marked as a reduced page for `reduced`.
// Throws EWriteError "Stream write error" when libtiff refuses one.
void setPageTags(TIFF* t, int64_t width, int64_t height, bool reduced, TiffSamples samples);

}  // namespace lumirack::scan
