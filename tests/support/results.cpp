// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/results.h"

#include "base/panel_size.h"
#include "slitscan/slit_scan.h"
#include "support/fixtures.h"

namespace fixtures {

using lumirack::kPanelHeight;
using lumirack::kPanelWidth;
using lumirack::ResultImage;

// Multiplies x by a large odd constant and XORs in y times another, keeping the low 24 bits with
// full alpha. For example, (1, 0) gives 2654435761 = 0x9E3779B1, so the pixel is 0xFF3779B1.
uint32_t patternPixel(int32_t x, int32_t y) {
    const uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    return 0xFF000000u | (h & 0x00FFFFFFu);
}

ResultImage patternImage(int32_t width, int32_t height) {
    ResultImage image(width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            image.row(y)[x] = patternPixel(x, y);
        }
    }
    return image;
}

// Band `band` fills columns band * w .. band * w + w - 1 of each checked row. Each pixel is
// compared with framePixel at panel column sx + c, or with white outside the panel. Only the first
// mismatch is reported.
testing::AssertionResult bandShowsFrame(const ResultImage& result, int32_t band, int32_t w,
                                        int frame, int32_t rowStep) {
    const int32_t sx = lumirack::sourceColumn(kPanelWidth, w);
    for (int32_t y = 0; y < result.height(); y += rowStep) {
        for (int32_t c = 0; c < w; ++c) {
            const int32_t px = sx + c;
            const uint32_t want = px >= 0 && px < kPanelWidth
                                      ? framePixel(frame, px, y, kPanelWidth, kPanelHeight)
                                      : ResultImage::kWhite;
            // The index is widened to 64 bits before multiplying, so a large band times w cannot
            // overflow.
            if (result.row(y)[int64_t(band) * w + c] != want) {
                return testing::AssertionFailure() << "band " << band << " column " << c << " row "
                                                   << y << " is not frame " << frame;
            }
        }
    }
    return testing::AssertionSuccess();
}

}  // namespace fixtures
