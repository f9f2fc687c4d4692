// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/slit_scan.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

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

void checkStretch(const CaptureOptions::Frames& stretch, int32_t length) {
    const auto [first, last] = stretch;
    const std::string frames =
        length > 0 ? "frames 0 to " + std::to_string(length - 1) : "no frames";
    for (const int32_t f : {first, last}) {
        if (f < 0 || f >= length) {
            throw EConvertError("Frame " + std::to_string(f) + " is outside the video, which has " +
                                frames + ".");
        }
    }
    if (last < first) {
        throw EConvertError("The last frame (" + std::to_string(last) +
                            ") comes before the first (" + std::to_string(first) + ").");
    }
}

namespace {

// A stretch or a slit column chosen by the caller must lie in the video and the
// picture; the run does not start otherwise.
void checkChoices(const CaptureOptions& o, int32_t length) {
    if (o.frames) {
        checkStretch(*o.frames, length);
    }
    if (o.slitColumn) {
        StripCut{SlitAxis::Columns, *o.slitColumn, o.width}.checkFits(o.sourceWidth, 0);
    }
}

// The window's run is a step of the player bar before every strip, and the bar
// steps by its step count: the run sets the count to 1, so that each strip is the
// next frame (the frames afterCurrent() plans are those steps of one frame show),
// and leaves it there, so that the bar's own step afterwards goes on one frame at a
// time from where the run stopped. It is set before the device is asked anything,
// so that a run with nothing open leaves it at 1 as well; a refused width, found
// before, leaves it alone. A stretch sets it too: it changes nothing of which frames
// a stretch takes.
void stepOneFrameAtATime(Player& player) {
    player.setFrames(1);
}

// The frames of a stretch laid out in strips of equal duration.
FrameSequence sampledFrames(const VideoDevice& device, const CaptureOptions& o) {
    const int32_t length = device.length();
    const CaptureOptions::Frames stretch =
        o.frames.value_or(CaptureOptions::Frames{0, std::max(length - 1, 0)});
    const int64_t n = length > 0 ? int64_t(stretch.last) - stretch.first + 1 : 0;
    const int32_t count = o.strips->count;
    if (count < 1 || count > n) {
        throw EConvertError("The stretch of " + std::to_string(n) +
                            " frames cannot be laid out in " + std::to_string(count) +
                            " strips: give 1 to " + std::to_string(n) + ".");
    }
    std::vector<int32_t> frames = sliceMiddles(stretch.first, stretch.last, count);
    if (o.strips->keyframes) {
        // Keyframes inside the stretch; only when it holds none, those around it.
        std::vector<int32_t> keys = device.keyframePositions();
        std::vector<int32_t> inside;
        std::copy_if(keys.begin(), keys.end(), std::back_inserter(inside),
                     [&](int32_t k) { return k >= stretch.first && k <= stretch.last; });
        if (!inside.empty()) {
            keys = std::move(inside);
        }
        if (!keys.empty()) {
            frames = nearestKeys(frames, keys);
        }
    }
    return FrameSequence::chosen(std::move(frames));
}

// What the device decodes for a plan, for as long as the plan is taken: the window
// decodes every picture again afterwards.
class PassingFor {
public:
    PassingFor(VideoDevice& device, VideoDevice::Passing passing) : device_(device) {
        device_.setPassing(passing);
    }
    ~PassingFor() { device_.setPassing(VideoDevice::Passing::Everything); }
    PassingFor(const PassingFor&) = delete;
    PassingFor& operator=(const PassingFor&) = delete;

private:
    VideoDevice& device_;
};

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
    stepOneFrameAtATime(player);
    const int32_t counted = player.length();
    checkChoices(o, counted);
    VideoDevice& device = player.device();
    StripPlan plan;
    if (o.strips) {
        plan.frames = sampledFrames(device, o);
    } else {
        const int64_t strips = o.frames ? int64_t(o.frames->last) - o.frames->first + 1 : counted;
        // The window's run steps before every strip; a stretch starts on its first frame.
        plan.frames = o.frames ? FrameSequence::stretch(o.frames->first, o.frames->last)
                               : FrameSequence::afterCurrent(device.position(), counted, strips,
                                                             device.hasVideo());
    }
    if (o.strips) {
        plan.passing = o.strips->keyframes ? VideoDevice::Passing::KeyframesAlone
                                           : VideoDevice::Passing::SkipUnseen;
    }
    if (!device.seeksProven()) {
        // Nothing proves that a seek lands on the picture stepping shows: step.
        plan.passing = VideoDevice::Passing::Stepping;
    }
    if (!o.strips && o.frames && o.frames->first > 0) {
        plan.pictureBefore = device.indexedPicture(o.frames->first - 1);
    }
    sink.begin(plan.frames.size());
    plan.record.stripWidth = w;
    plan.record.frameRate = device.frameRate();
    plan.record.video = player.videoSerial();
    return plan;
}

StripRecord takeStrips(VideoDevice& device, StripPlan plan, const CaptureOptions& o,
                       StripSink& sink) {
    StripRecord record = std::move(plan.record);
    const PassingFor passing(device, plan.passing);
    const int64_t n = plan.frames.size();
    record.strips.reserve(std::size_t(std::max<int64_t>(n, 0)));
    StripRepeats repeats(plan.pictureBefore);
    for (int64_t i = 0; i < n; ++i) {
        // Errors of the device are not raised: the strip is what the picture shows.
        device.seek(plan.frames.at(i));
        sink.take(i, o.picture ? o.picture() : PictureView{});
        // The frame on show is the position's, the last one when standing at the end.
        const int32_t length = device.length();
        const int32_t frame = std::clamp(device.position(), 0, std::max(length - 1, 0));
        record.strips.push_back(
            repeats.next(frame, device.shownPicture(), device.showsOwnPicture()));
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
