// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/tiff/tiff_sink.h"

#include <algorithm>

#include "slitscan/slit_scan.h"

namespace lumirack::scan {

TiffSink::TiffSink(std::string path, const StripCut& cut) : path_(std::move(path)), cut_(cut) {}

TiffSink::~TiffSink() = default;

void TiffSink::begin(int64_t strips) {
    // A negative strip count is taken as none. Refusing the size here comes before TiffWriter
    // makes any file.
    const int64_t width = cut_.extent(std::max<int64_t>(strips, 0)).width;
    checkTiffCanHold(width, cut_.across);
    writer_ = std::make_unique<TiffWriter>(path_, width, cut_.across, cut_.deepChannels);
    strips_ = strips;
}

// Strip `index` covers columns x .. end - 1. Each band it touches is drawn at x - bandLeft(),
// which is negative when the strip began in an earlier band. With w = 300, strip 0 is drawn in
// band 0, the band is completed, and it is drawn again in band 256 at -256, where 300 < 512 ends
// it.
void TiffSink::take(int64_t index, const PictureView& picture) {
    TiffWriter& t = *writer_;
    const int32_t w = cut_.step();
    const int64_t x = index * w;
    const int64_t end = x + w;
    // A strip may cross into the next bands, and a wide one cover several.
    while (!t.done()) {
        drawStrip(picture, cut_, index, strips_, t.band(), x - t.bandLeft());
        // A strip that ends exactly at the band's edge still completes the band, so the next strip
        // starts in a fresh one.
        if (end < t.bandLeft() + kTiffTileSize) {
            return;
        }
        t.nextBand();
    }
}

void TiffSink::finish(ReplaceGroup& group, const StripRecord&) {
    // The record is not used for the image.
    writer_->finish(group);
}

}  // namespace lumirack::scan
