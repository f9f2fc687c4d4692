// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/slit_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "common/errors.h"
#include "video/display_surface.h"
#include "video/player.h"

namespace lumirack {

int32_t sourceColumn(int32_t sourceWidth, int32_t w) {
    // Both halves truncate: for sourceWidth 320 and w 11, 160 - 5 = 155, so the strip covers
    // columns 155 to 165.
    return sourceWidth / 2 - w / 2;
}

void copyStrip(const PictureView& picture, int32_t sx, int32_t w, int32_t h, ResultImage& result,
               int64_t x) {
    if (!picture.pixels || w <= 0) {
        return;
    }
    // Clip the source columns to the picture and the target columns to the result.
    const int64_t from = std::max<int64_t>({0, sx, int64_t(sx) - x});
    const int64_t to = std::min<int64_t>(
        {int64_t(sx) + w, picture.width, int64_t(sx) + (int64_t(result.width()) - x)});
    // Only as many rows are copied as the strip, the picture and the result all have.
    const int32_t rows = std::min({h, picture.height, result.height()});
    if (from >= to || rows <= 0) {
        return;
    }
    const std::size_t count = std::size_t(to - from);
    // This is the target column for the source column `from`; (from - sx) is how far it lies into
    // the strip.
    const std::size_t target = std::size_t(x + (from - sx));
    for (int32_t y = 0; y < rows; ++y) {
        std::memcpy(result.row(y) + target,
                    picture.pixels + std::size_t(y) * std::size_t(picture.width) + from,
                    count * sizeof(uint32_t));
    }
}

bool memoryAvailableFor(std::size_t bytes) {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::size_t kib = 0;
    std::string unit;
    // Each line is read as a name, a number in kB and a unit. The search stops at the first
    // MemAvailable line, and bytes / 1024 rounds down.
    while (meminfo >> key >> kib >> unit) {
        if (key == "MemAvailable:") {
            return bytes / 1024 <= kib;
        }
    }
    // With no MemAvailable line, the request is compared with the machine's total physical memory.
    // If sysconf() fails, the answer is yes.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    return pages <= 0 || size <= 0 || bytes / std::size_t(size) <= std::size_t(pages);
}

std::unique_ptr<ResultImage> runCapture(Player& player, const CaptureOptions& o) {
    const int32_t w = o.width;
    if (w < 0) {
        throw EConvertError("The slit width must not be negative (" + std::to_string(w) + ").");
    }
    const int32_t sx = sourceColumn(o.sourceWidth, w);
    player.setFrames(1);
    player.requestWait();
    const int32_t first = player.length();
    // The product is computed in 64 bits, so the check below catches an overflow. For example, w =
    // 10 and 300 steps give 3000 columns.
    const int64_t width = int64_t(w) * first;
    if (width > INT32_MAX) {
        throw EOutOfResources("Out of system resources");
    }
    // The caller learns the width before the allocation, so it is told even when the memory check
    // below fails.
    if (o.resultWidthChanged) {
        o.resultWidthChanged(int32_t(width));
    }
    // A negative height counts as 0 bytes here; the ResultImage constructor then rejects it. For
    // example, 3000 x 237 x 4 = 2,844,000 bytes.
    const std::size_t bytes = std::size_t(width) * std::size_t(std::max(o.stripHeight, 0)) * 4;
    if (!memoryAvailableFor(bytes)) {
        throw EOutOfResources("Out of system resources");
    }
    auto result = std::make_unique<ResultImage>(int32_t(width), o.stripHeight);
    int64_t x = 0;
    const int32_t n = player.length();
    const VideoDevice& device = player.device();
    StripRecord& record = result->record();
    record.stripWidth = w;
    record.frameRate = device.frameRate();
    record.video = player.videoSerial();
    record.strips.reserve(std::size_t(std::max(n, 0)));
    int32_t lastPicture = device.shownPicture();
    for (int32_t i = 0; i < n; ++i) {
        player.step();
        if (o.picture) {
            copyStrip(o.picture(), sx, w, o.stripHeight, *result, x);
        }
        // `x` advances by w even when no picture is read, so each step keeps its own band of the
        // result.
        x += w;
        // The frame on show is the position's, the last one when standing at the end.
        const int32_t length = device.length();
        // A position at or past the end is clamped to the last frame: with length 100, position
        // 100 becomes 99; with length 0, it becomes 0.
        const int32_t frame = std::clamp(device.position(), 0, std::max(length - 1, 0));
        const int32_t picture = device.shownPicture();
        // The flag is true when the step left the same picture on show as the step before. The
        // first strip has nothing to compare with, so its flag is false.
        record.strips.push_back(StripFrame{frame, i > 0 && picture == lastPicture});
        lastPicture = picture;
        if (o.progress) {
            o.progress(i + 1, n);
        }
        // The stop is checked after the strip has been copied and recorded, so the strip in hand
        // is kept. The result keeps its full width, and the bands not reached stay white.
        if (o.stopRequested && o.stopRequested()) {
            break;
        }
    }
    return result;
}

std::unique_ptr<ResultImage> captureFromPanel(Player& player, const DisplaySurface& panel,
                                              CaptureOptions options) {
    options.sourceWidth = panel.width();
    options.picture = [&panel] { return panel.view(); };
    return runCapture(player, options);
}

}  // namespace lumirack
