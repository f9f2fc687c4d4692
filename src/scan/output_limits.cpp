// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/output_limits.h"

#include <cstdio>
#include <string>

#include "capture/bmp_writer.h"
#include "common/errors.h"
#include "scan/tiff_writer.h"

namespace lumirack::scan {

namespace {

// The start of each size message, e.g. "The result image of 2000 x 1080 pixels".
std::string sizeText(int64_t width, int64_t height) {
    return "The result image of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels";
}

// Decimal gigabytes with one digit after the point: 4.8e9 bytes gives "4.8 GB".
std::string gigabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    return text;
}

const char kTiffCan[] =
    "; --tiff (or an OUTPUT ending in .tif) writes it as a TIFF file, which can";

}  // namespace

// PNG tests each side alone against kPngMaxSide, so 1,000,000 x 1,000,000 passes here. TIFF is
// checked only when both sides are positive.
void checkOutputCanHold(OutputFormat format, int64_t width, int64_t height) {
    switch (format) {
        case OutputFormat::Bmp:
            if (!bmpCanHold(width, height)) {
                // Four bytes a pixel and the header, whatever the size fields can say.
                const double bytes = double(width) * double(height) * 4 + kBmpPixelOffset;
                throw EWriteError(sizeText(width, height) + " (" + gigabytes(bytes) +
                                  ") is too large for a BMP file, which holds at most 4 GiB" +
                                  kTiffCan);
            }
            return;
        case OutputFormat::Png:
            if (width > kPngMaxSide || height > kPngMaxSide) {
                throw EWriteError(sizeText(width, height) +
                                  " is too large for a PNG file, which holds at most " +
                                  std::to_string(kPngMaxSide) + " columns and rows" + kTiffCan);
            }
            return;
        case OutputFormat::Tiff:
            if (width > 0 && height > 0) {
                checkTiffCanHold(width, height);
            }
            return;
    }
}

}  // namespace lumirack::scan
