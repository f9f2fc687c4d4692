// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/slit_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "base/errors.h"
#include "slitscan/result_sink.h"
#include "slitscan/strip_cut.h"
#include "video/display_surface.h"
#include "video/player.h"

namespace lumirack {

int32_t sourceColumn(int32_t sourceWidth, int32_t w) {
    return sourceWidth / 2 - w / 2;
}

int32_t CaptureOptions::column() const {
    return slitColumn.value_or(sourceColumn(sourceWidth, width));
}

void copyStrip(const PictureView& picture, int32_t sx, int32_t w, int32_t h, ResultImage& result,
               int64_t x) {
    if (!picture.pixels || w <= 0) {
        return;
    }
    // Clip the source columns to the picture and the target columns to the result.
    const int64_t from = std::max<int64_t>({picture.left, sx, int64_t(sx) - x});
    const int64_t to = std::min<int64_t>({int64_t(sx) + w, int64_t(picture.left) + picture.width,
                                          int64_t(sx) + (int64_t(result.width()) - x)});
    const int32_t rows = std::min({h, picture.height, result.height()});
    if (from >= to || rows <= 0) {
        return;
    }
    const std::size_t count = std::size_t(to - from);
    const std::size_t target = std::size_t(x + (from - sx));
    for (int32_t y = 0; y < rows; ++y) {
        std::memcpy(result.row(y) + target,
                    picture.pixels + std::size_t(y) * std::size_t(picture.width) +
                        std::size_t(from - picture.left),
                    count * sizeof(uint32_t));
    }
}

bool memoryAvailableFor(std::size_t bytes) {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::size_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit) {
        if (key == "MemAvailable:") {
            return bytes / 1024 <= kib;
        }
    }
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    return pages <= 0 || size <= 0 || bytes / std::size_t(size) <= std::size_t(pages);
}

namespace {

// A stretch or a slit column chosen by the caller must lie in the video and the
// picture; the run does not start otherwise.
void checkChoices(const CaptureOptions& o, int32_t length) {
    if (o.frames) {
        const auto [first, last] = *o.frames;
        const std::string frames =
            length > 0 ? "frames 0 to " + std::to_string(length - 1) : "no frames";
        for (const int32_t f : {first, last}) {
            if (f < 0 || f >= length) {
                throw EConvertError("Frame " + std::to_string(f) +
                                    " is outside the video, which has " + frames + ".");
            }
        }
        if (last < first) {
            throw EConvertError("The last frame (" + std::to_string(last) +
                                ") comes before the first (" + std::to_string(first) + ").");
        }
    }
    if (o.slitColumn) {
        StripCut{SlitAxis::Columns, *o.slitColumn, o.width}.checkFits(o.sourceWidth, 0);
    }
}

}  // namespace

std::unique_ptr<ResultImage> runCapture(Player& player, const CaptureOptions& o) {
    ResultSink sink(o, o.column());
    StripRecord record = runStrips(player, o, sink);
    auto result = sink.result();
    result->record() = std::move(record);
    return result;
}

StripRecord runStrips(Player& player, const CaptureOptions& o, StripSink& sink) {
    StripPlan plan = planStrips(player, o, sink);
    return takeStrips(player.device(), std::move(plan), o, sink);
}

StripPlan planStrips(Player& player, const CaptureOptions& o, StripSink& sink) {
    const int32_t w = o.width;
    if (w < 0) {
        throw EConvertError("The slit width must not be negative (" + std::to_string(w) + ").");
    }
    player.setFrames(1);
    const int32_t counted = player.length();
    checkChoices(o, counted);
    const int64_t strips = o.frames ? int64_t(o.frames->last) - o.frames->first + 1 : counted;
    sink.begin(strips);
    const VideoDevice& device = player.device();
    StripPlan plan;
    // The window's run steps before every strip; a stretch starts on its first frame.
    plan.frames = o.frames ? FrameSequence::stretch(o.frames->first, o.frames->last)
                           : FrameSequence::afterCurrent(device.position(), counted, strips,
                                                         device.hasVideo());
    plan.record.stripWidth = w;
    plan.record.frameRate = device.frameRate();
    plan.record.video = player.videoSerial();
    return plan;
}

StripRecord takeStrips(VideoDevice& device, StripPlan plan, const CaptureOptions& o,
                       StripSink& sink) {
    StripRecord record = std::move(plan.record);
    const int64_t n = plan.frames.size();
    record.strips.reserve(std::size_t(std::max<int64_t>(n, 0)));
    int32_t lastPicture = device.shownPicture();
    bool lastOwn = true;
    for (int64_t i = 0; i < n; ++i) {
        // Errors of the device are not raised: the strip is what the picture shows.
        device.seek(plan.frames.at(i));
        sink.take(i, o.picture ? o.picture() : PictureView{});
        // The frame on show is the position's, the last one when standing at the end.
        const int32_t length = device.length();
        const int32_t frame = std::clamp(device.position(), 0, std::max(length - 1, 0));
        const int32_t picture = device.shownPicture();
        // A picture standing in for the position's own repeats one; the first strip
        // of a picture at its own position does not, whatever stood in before it.
        const bool own = device.showsOwnPicture();
        record.strips.push_back(
            StripFrame{frame, !own || (i > 0 && picture == lastPicture && lastOwn)});
        lastPicture = picture;
        lastOwn = own;
        if (o.progress) {
            o.progress(int32_t(i + 1), int32_t(n));
        }
        if (o.stopRequested && o.stopRequested()) {
            break;
        }
    }
    return record;
}

std::unique_ptr<ResultImage> captureFromPanel(Player& player, const DisplaySurface& panel,
                                              CaptureOptions options) {
    options.sourceWidth = panel.width();
    options.picture = [&panel] { return panel.view(); };
    return runCapture(player, options);
}

}  // namespace lumirack
