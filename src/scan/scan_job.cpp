// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan/scan_job.h"

#include <ostream>

#include "capture/int_conversion.h"
#include "capture/slit_scan.h"
#include "common/panel_size.h"
#include "scan/progress_bar.h"
#include "scan/timecodes.h"
#include "video/display_surface.h"
#include "video/player.h"

namespace lumirack::scan {

Numbers readNumbers(const Options& o) {
    Numbers n;
    n.width = strToInt(o.widthText);
    if (o.fromText) {
        n.from = strToInt(*o.fromText);
    }
    if (o.toText) {
        n.to = strToInt(*o.toText);
    }
    if (o.slitText) {
        n.slit = strToInt(*o.slitText);
    }
    return n;
}

namespace {

// A sound-only file opens as the window opens it, with a timeline and nothing to
// show: the scan runs, but its image says nothing, and a script should hear so.
void warnWithoutPictures(const Player& player, const Options& o, const std::string& input,
                         std::ostream& err) {
    if (!player.device().hasVideo()) {
        err << "lumirack-scan: warning: " << input << " has no pictures, so every strip is "
            << (o.native ? "empty" : "the empty panel") << ".\n";
    }
}

std::unique_ptr<ResultImage> capture(const Options& o, const Numbers& numbers,
                                     const std::string& input, ProgressBar& progress,
                                     std::ostream& err) {
    // The window's panel and strip height, so that the result is the window's.
    DisplaySurface panel(kPanelWidth, kPanelHeight);
    Player player;
    if (!o.native) {
        player.device().setDisplay(&panel);
    }
    player.fileName = input;
    player.open();
    warnWithoutPictures(player, o, input, err);

    CaptureOptions c;
    c.width = numbers.width;
    c.slitColumn = numbers.slit;
    if (numbers.from || numbers.to) {
        const int32_t length = player.length();
        c.frames = CaptureOptions::Frames{numbers.from.value_or(0),
                                          numbers.to.value_or(std::max(length - 1, 0))};
    }
    c.progress = [&progress](int32_t done, int32_t total) { progress.update(done, total); };
    if (!o.native) {
        c.stripHeight = kStripHeight;
        return captureFromPanel(player, panel, c);
    }
    VideoDevice& device = player.device();
    c.sourceWidth = device.videoWidth();
    c.stripHeight = device.videoHeight();
    // Only the strip's columns are converted, once per picture shown.
    const int32_t sx = c.column();
    const int32_t w = c.width;
    c.picture = [&device, sx, w] { return device.currentColumns(sx, w); };
    return runCapture(player, c);
}

}  // namespace

void scanOne(const Options& o, const Numbers& numbers, const std::string& input,
             const Outputs& outputs, std::ostream& err, bool terminal) {
    ProgressBar progress(err, terminal && !o.quiet);
    try {
        const auto result = capture(o, numbers, input, progress, err);
        progress.finish();
        // The image and its time axis come together or not at all.
        ReplaceGroup files;
        addImage(files, *result, outputs.image, outputs.format);
        if (!outputs.timecodes.empty()) {
            addTimecodes(files, result->record(), outputs.timecodes);
        }
        files.commit();
    } catch (...) {
        progress.finish();
        throw;
    }
}

}  // namespace lumirack::scan
