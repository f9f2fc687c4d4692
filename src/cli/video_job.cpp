// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/video_job.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>

#include "base/errors.h"
#include "base/fs/replace_file.h"
#include "base/panel_size.h"
#include "base/system_memory.h"
#include "cli/progress_bar.h"
#include "slitscan/slit_scan.h"
#include "slitscan/time_displacement.h"
#include "video/display_surface.h"
#include "video/player.h"
#include "video/video_writer.h"

namespace lumirack::scan {

namespace {

std::string mebibytes(int64_t bytes) {
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

// The depth by default: the frames of one second, at the rate the file declares
// (a variable-rate file's timeline may run several times faster than its pictures).
int32_t depthOf(const VideoChoices& v, const VideoDevice& device) {
    const int32_t depth =
        v.depth.value_or(std::max<int32_t>(1, int32_t(std::lround(device.pictureRate()))));
    if (depth < 0) {
        throw EConvertError("The depth must not be negative (" + std::to_string(depth) + ").");
    }
    return depth;
}

void checkQuality(const VideoChoices& v) {
    if (v.codec == VideoCodec::H264 && (v.crf < 0 || v.crf > 51)) {
        throw EConvertError("The quality --crf takes 0 to 51, not " + std::to_string(v.crf) + ".");
    }
}

// FFmpeg's FFV1 encoder clears room for the largest picture it could code (37 bits
// a sample, four planes) before it codes the first: at 1080p some 310 MiB.
constexpr int64_t kFfv1BytesPerPixel = 37 * 4;

// The lines kept of the last pictures, the two pictures composed (one filled while
// the other is coded) and the encoder's room must fit in the memory free now: found
// out before the first step rather than when the machine starts to swap.
void checkMemory(const Displacement& displacement, int64_t kept, int32_t width, int32_t height,
                 VideoCodec codec) {
    const int64_t pixels = int64_t(width) * height;
    const int64_t encoder = codec == VideoCodec::Ffv1 ? pixels * kFfv1BytesPerPixel : 0;
    const int64_t bytes = bytesKept(displacement, width, height, kept) + 2 * pixels * 4 + encoder;
    if (!memoryAvailableFor(std::size_t(bytes))) {
        throw EOutOfResources("A displacement of " + std::to_string(displacement.depth) +
                              " frames needs " + mebibytes(bytes) +
                              " of memory: the lines it keeps of the last " + std::to_string(kept) +
                              " pictures of " + std::to_string(width) + " x " +
                              std::to_string(height) + ", the two it composes" +
                              (encoder > 0 ? " and the FFV1 encoder's room" : "") +
                              "; this machine has not that much free now.");
    }
}

}  // namespace

void scanVideo(const Options& o, const InputFiles& inputs, std::ostream& err, bool terminal) {
    inputs.refuseAsOutputs({o.output});
    const VideoChoices& v = o.videoChoices;
    checkQuality(v);
    ProgressBar progress(err, terminal && !o.quiet);
    try {
        DisplaySurface panel(kPanelWidth, kPanelHeight);
        Player player;
        if (o.panel) {
            player.device().setDisplay(&panel);
        }
        player.fileName = o.inputs[0];
        player.open();
        VideoDevice& device = player.device();
        if (!device.hasVideo()) {
            throw EConvertError("The file \"" + o.inputs[0] +
                                "\" has no pictures to make a video of.");
        }
        const int32_t length = player.length();
        const CaptureOptions::Frames stretch{o.cuts.from.value_or(0),
                                             o.cuts.to.value_or(length - 1)};
        checkStretch(stretch, length);
        const int32_t width = o.panel ? kPanelWidth : device.videoWidth();
        const int32_t height = o.panel ? kPanelHeight : device.videoHeight();
        const Displacement displacement{depthOf(v, device), v.columns, v.reverse};
        const int64_t frames = int64_t(stretch.last) - stretch.first + 1;
        const int64_t kept = picturesKept(displacement.depth, frames);
        checkMemory(displacement, kept, width, height, v.codec);

        device.seek(stretch.first);
        const VideoDevice::PictureTime start = device.shownTime();
        const bool whole = !o.cuts.from && !o.cuts.to;
        // A picture's time at the declared rate, in the file's units: how long the last
        // one lasts.
        const double rate = device.pictureRate() > 0 ? device.pictureRate() : 25.0;
        const int64_t frameTicks = std::max<int64_t>(
            1, std::llround(double(start.timeDen) / (double(start.timeNum) * rate)));
        FileReplacement file(o.output);
        VideoWriterSettings settings;
        settings.codec = v.codec;
        settings.width = width;
        settings.height = height;
        settings.crf = v.crf;
        settings.timeNum = start.timeNum;
        settings.timeDen = start.timeDen;
        settings.frameTicks = frameTicks;
        settings.soundOf = o.inputs[0];
        if (!whole) {
            settings.soundFrom = start.ticks;
        }
        std::optional<VideoWriter> writer(std::in_place, file.fd(), settings);
        DisplacementRing ring(displacement, width, height, kept);

        int32_t shown = -1;
        int64_t last = start.ticks;
        for (int32_t at = stretch.first; at <= stretch.last; ++at) {
            // Errors of the device are not raised: a picture that cannot be had
            // leaves the last one on show, which is then no new frame.
            device.seek(at);
            const int32_t picture = device.shownPicture();
            if (picture != shown) {
                shown = picture;
                ring.add(o.panel ? panel.view() : device.currentPicture());
                const VideoWriter::Canvas canvas = writer->canvas();
                ring.compose(canvas.pixels, canvas.stride);
                last = device.shownTime().ticks;
                writer->write(last);
            }
            progress.update(at - stretch.first + 1, int32_t(frames));
        }
        // The sound ends where the last frame does, whether a stretch's or the whole
        // file's: a video of 2 s does not play on with the rest of a long sound.
        writer->finish(last + frameTicks);
        writer.reset();
        progress.finish();
        file.commit();
    } catch (...) {
        progress.finish();
        throw;
    }
}

}  // namespace lumirack::scan
