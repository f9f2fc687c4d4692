// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/scan_job.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>

#include "base/panel_size.h"
#include "cli/choice_check.h"
#include "cli/output_names.h"
#include "cli/progress_bar.h"
#include "cli/time_scale.h"
#include "output/timecodes.h"
#include "slitscan/fan_out_sink.h"
#include "slitscan/slit_scan.h"
#include "slitscan/strip_pictures.h"
#include "video/display_surface.h"
#include "video/player.h"

namespace lumirack::scan {

namespace {

// A sound-only file opens as the window opens it, with a timeline and nothing to
// show: the scan runs, but its image says nothing, and a script should hear so. So
// should it when pictures come too close together for any timeline to give each a
// frame of its own: some of them are then in no strip.
void warnAboutPictures(const Player& player, const Options& o, const std::string& input,
                       std::ostream& err) {
    const VideoDevice& device = player.device();
    if (!device.hasVideo()) {
        err << "lumirack-scan: warning: " << input << " has no pictures, so every strip is "
            << (o.native ? "empty" : "the empty panel") << ".\n";
    } else if (device.picturesShareSlots()) {
        err << "lumirack-scan: warning: some pictures of " << input
            << " come too close together for a frame each, so they share one and not every "
               "picture is in a strip.\n";
    }
    if (device.gapsClosed() > 0) {
        err << "lumirack-scan: warning: the times of " << input
            << " jump far beyond any pause between some pictures, as damaged times do, so "
               "the timeline closes those gaps up.\n";
    }
}

// What a run leaves: one output per cut, its file complete in the group, and the
// record of the strips taken.
struct Captured {
    StripRecord record;
    std::vector<std::unique_ptr<ImageOutput>> images;
};

// One image per cut from one run, each as its format and target have it written
// (see imageOutputs()), the time scale drawn beside each; every file joins `files`.
Captured capture(const Options& o, const std::string& input, const Outputs& outputs,
                 ReplaceGroup& files, ProgressBar& progress, std::ostream& err) {
    DisplaySurface panel(kPanelWidth, kPanelHeight);
    Player player;
    if (!o.native) {
        player.device().setDisplay(&panel);
    }
    player.fileName = input;
    player.open();
    warnAboutPictures(player, o, input, err);
    VideoDevice& device = player.device();
    const int32_t pictureWidth = o.native ? device.videoWidth() : kPanelWidth;
    const int32_t pictureHeight = o.native ? device.videoHeight() : kPanelHeight;
    std::vector<StripCut> cuts =
        placeCuts(o.cuts, pictureWidth, pictureHeight, o.native, device.deepChannels());
    const SlitAxis axis = o.cuts.axis();
    const int32_t width = cuts.front().width;  // as placed: a barcode's is the picture's
    if (!o.native && axis == SlitAxis::Columns) {
        // The run reads only the slits' columns of the panel: only those are drawn.
        const auto [low, high] = std::minmax_element(
            cuts.begin(), cuts.end(),
            [](const StripCut& a, const StripCut& b) { return a.position < b.position; });
        device.drawOnlyColumns(low->position, high->position - low->position + width);
    }

    CaptureOptions c;
    c.width = width;
    // At full size every frame is taken once, from the first, as a stretch from
    // frame 0 takes them; the panel keeps the window's run, which steps before each
    // strip (and so starts at the second frame and ends on the first again).
    const int32_t length = player.length();
    if (o.cuts.from || o.cuts.to || (o.native && length > 0)) {
        c.frames = CaptureOptions::Frames{o.cuts.from.value_or(0),
                                          o.cuts.to.value_or(std::max(length - 1, 0))};
    }
    if (o.cuts.strips) {
        // Strips of equal duration start at the first frame, in the panel too.
        c.strips = CaptureOptions::Strips{*o.cuts.strips, o.cuts.keyframes};
    }
    c.progress = [&progress](int32_t done, int32_t total) { progress.update(done, total); };

    std::optional<TimeScale> scale;
    std::function<void(ResultImage&, const StripRecord&)> drawScale;
    if (o.timeScale) {
        scale.emplace();
        const int32_t last = c.frames ? c.frames->last : std::max(player.length() - 1, 0);
        const int32_t band =
            scale->band(axis, device.frameRate() > 0 ? last / device.frameRate() : 0);
        for (StripCut& cut : cuts) {
            cut.band = band;
        }
        drawScale = [&scale, axis, across = cuts.front().across](ResultImage& image,
                                                                 const StripRecord& record) {
            scale->draw(image, axis, across, record);
        };
    }
    ChoiceCheck check(cuts, o.cuts.chosen, pictureWidth, pictureHeight, scale ? &*scale : nullptr,
                      outputs.format);
    FanOutSink sinks;
    sinks.add(check);

    // One job per cut: its image's name and its cut, an output made of them.
    std::vector<ImageTarget> jobs;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        jobs.push_back(ImageTarget{outputs.images[i], cuts[i]});
    }
    Captured captured;
    captured.images = imageOutputs(outputs.format, jobs, drawScale);
    const DisplaySurface* shown = o.native ? nullptr : &panel;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const StripCut& cut = jobs[i].cut;
        sinks.add(*captured.images[i], cutPicture(device, shown, cut, pictureWidth, pictureHeight));
    }
    captured.record = runStrips(player, c, sinks);
    if (cuts.front().endPosition) {
        // Where the moving slit stood for each strip taken, for the time axis.
        for (std::size_t i = 0; i < captured.record.strips.size(); ++i) {
            captured.record.slits.push_back(cuts.front().positionAt(int64_t(i), check.planned()));
        }
    }
    // The record describes the result, where a folded strip is one pixel along the
    // time axis: the scale and the timecodes' positions follow it.
    captured.record.stripWidth = cuts.front().step();
    progress.finish();
    for (auto& image : captured.images) {
        image->finish(files, captured.record);
    }
    return captured;
}

}  // namespace

void scanOne(const Options& o, const InputFiles& inputs, const std::string& input,
             const Outputs& outputs, std::ostream& err, bool terminal) {
    std::vector<std::string> outputNames = outputs.images;
    if (!outputs.timecodes.empty()) {
        outputNames.push_back(outputs.timecodes);
    }
    inputs.refuseAsOutputs(outputNames);
    ProgressBar progress(err, terminal && !o.quiet);
    try {
        // The images and their time axis come together or not at all.
        ReplaceGroup files;
        const Captured captured = capture(o, input, outputs, files, progress, err);
        if (!outputs.timecodes.empty()) {
            addTimecodes(files, captured.record, outputs.timecodes);
        }
        files.commit();
    } catch (...) {
        progress.finish();
        throw;
    }
}

}  // namespace lumirack::scan
