// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One slit-scan run: step the player frame by frame and, after every step, copy the
// strip around the centre column of what is on show into the next band of a new
// result image.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/panel_size.h"
#include "base/picture.h"
#include "slitscan/frame_sequence.h"
#include "slitscan/result_image.h"
#include "slitscan/strip_sink.h"
#include "video/video_device.h"

// The strips' copying and the memory check, which callers of the run use too.
#include "base/system_memory.h"
#include "slitscan/strip_copy.h"

namespace lumirack {

class DisplaySurface;
class Player;

// What a run takes from its caller. Whatever a caller wants told or asked during
// the run belongs here too, so that the window and the scanner get it alike.
struct CaptureOptions {
    int32_t width = 10;                  // the slit width w
    int32_t stripHeight = kStripHeight;  // h: rows 0 .. h - 1 of the picture are copied
    // The picture's width, read once at the start (sx depends on it).
    int32_t sourceWidth = kPanelWidth;
    // Reads the picture after each step.
    std::function<PictureView()> picture;
    // Told the result's width (w x n) before the result is made.
    std::function<void(int32_t)> resultWidthChanged;
    // Told after each strip: strips done, strips in all. On the thread that takes
    // the strips.
    std::function<void(int32_t, int32_t)> progress;
    // Asked after each strip, after progress; true ends the run there. The strips not
    // taken stay white and the player stays where the last step left it. On the
    // thread that takes the strips.
    std::function<bool()> stopRequested;
    // The strip's first column in the picture; by default around the centre.
    std::optional<int32_t> slitColumn;
    // A stretch of the timeline, both ends taken: one strip of each frame, the first
    // frame shown before any step. By default the window's run: a step before each
    // of `length` strips.
    struct Frames {
        int32_t first = 0;
        int32_t last = 0;
    };
    std::optional<Frames> frames;
    // The stretch (by default the whole timeline) laid out in `count` strips of
    // equal duration instead of one a frame: strip i shows the middle frame of the
    // i-th slice (see sliceMiddles()), or with `keyframes` the keyframe nearest it
    // (one inside the stretch where there is one). Only those pictures are decoded,
    // exactly as a run of every frame shows them.
    struct Strips {
        int32_t count = 0;
        bool keyframes = false;
    };
    std::optional<Strips> strips;

    // The strip's first column: slitColumn, or sourceColumn() of the width.
    int32_t column() const;
};

// Throws EConvertError when the stretch does not lie in a timeline of `length`
// frames or ends before it starts.
void checkStretch(const CaptureOptions::Frames& stretch, int32_t length);

// The first column of the strip: (sourceWidth div 2) - (w div 2), truncating.
int32_t sourceColumn(int32_t sourceWidth, int32_t w);

// Throws EConvertError for a negative width, for a stretch or slit column that
// lies outside the video or the picture, and for more strips than the stretch has
// frames (or fewer than one); EMCIDeviceError "No MCI device open" when
// nothing is open (the step count is 1 by then); EOutOfResources when the result
// cannot be made; all before any step. The result's record() tells, for every
// strip taken, the frame on show and whether its picture repeated.
std::unique_ptr<ResultImage> runCapture(Player& player, const CaptureOptions& options);

// The same run with the strips handed to `sink` instead of a result image of its
// own (the options' resultWidthChanged is not told). Throws as runCapture does, and
// whatever the sink's begin() throws, all before any step; returns the record of
// the strips taken.
StripRecord runStrips(Player& player, const CaptureOptions& options, StripSink& sink);

// A run in two halves, for a caller that takes the strips on a thread of their own:
// planStrips() does all that may fail before any step (as runStrips throws) on the
// thread that owns the player, and begins the sink; takeStrips() then steps the
// device through the plan's frames and hands the sink the strips. The device is
// the taking thread's alone until takeStrips() returns.
struct StripPlan {
    FrameSequence frames = FrameSequence::stretch(0, -1);
    // What the device decodes on its way to each frame of the plan.
    VideoDevice::Passing passing = VideoDevice::Passing::Everything;
    StripRecord record;  // the run's facts; no strips yet
    // A stretch of every frame that starts later in the timeline has the frame before
    // it as its strip before: the coded picture that frame has as its own, which the
    // first strip repeats when it shows it again, as in a run from the start; -1 for
    // none. (A picture that does not decode is never on show as its own, so its
    // frame's repeat does not hinge on the one before.)
    int32_t pictureBefore = -1;
};
StripPlan planStrips(Player& player, const CaptureOptions& options, StripSink& sink);
// Returns the record of the strips taken. Touches nothing of the player but its
// device.
StripRecord takeStrips(VideoDevice& device, StripPlan plan, const CaptureOptions& options,
                       StripSink& sink);

// The run of "Go!": the strips come from what `panel` shows after each step (the
// options' source width and picture are the panel's). The window and the scanner
// without --native both capture this way.
std::unique_ptr<ResultImage> captureFromPanel(Player& player, const DisplaySurface& panel,
                                              CaptureOptions options);

}  // namespace lumirack
