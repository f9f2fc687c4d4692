// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/scan_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <ostream>

#include "base/errors.h"
#include "base/panel_size.h"
#include "cli/output_names.h"
#include "cli/progress_bar.h"
#include "cli/time_scale.h"
#include "output/bmp/bmp_stream.h"
#include "output/tiff/tiff_writer.h"
#include "output/timecodes.h"
#include "slitscan/fan_out_sink.h"
#include "slitscan/int_conversion.h"
#include "slitscan/slit_scan.h"
#include "slitscan/strip_pictures.h"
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
    if (o.slitYText) {
        n.axis = SlitAxis::Rows;
    }
    if (const auto& list = o.slitYText ? o.slitYText : o.slitXText) {
        for (const std::string& entry : listEntries(*list)) {
            n.slits.push_back(strToInt(entry));
        }
    }
    return n;
}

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

// What one run cuts from the pictures it is shown.
struct Plan {
    SlitAxis axis = SlitAxis::Columns;
    int32_t width = 0;
    std::vector<int32_t> positions;  // checked unless chosen for the user
    bool chosen = false;             // the positions come from the command line
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;
    int32_t across = 0;  // see StripCut
};

Plan planFor(const Numbers& n, const VideoDevice& device, bool native) {
    Plan p;
    p.axis = n.axis;
    p.width = n.width;
    p.pictureWidth = native ? device.videoWidth() : kPanelWidth;
    p.pictureHeight = native ? device.videoHeight() : kPanelHeight;
    if (p.axis == SlitAxis::Columns) {
        // The window's strip height in the panel, so that the result is the window's.
        p.across = native ? p.pictureHeight : kStripHeight;
    } else {
        p.across = p.pictureWidth;
    }
    p.chosen = !n.slits.empty();
    p.positions = p.chosen ? n.slits : std::vector<int32_t>{sourceColumn(p.pictureWidth, n.width)};
    return p;
}

// Refuses the run before its first step: a position the picture does not hold,
// a time scale whose result is too short for its first label, a result that the
// output's format cannot hold.
class ChoiceCheck : public StripSink {
public:
    ChoiceCheck(const Plan& plan, const TimeScale* scale, int32_t band, ImageFormat format)
        : plan_(plan), scale_(scale), band_(band), format_(format) {}

    void begin(int64_t strips) override {
        if (plan_.chosen) {
            for (const int32_t p : plan_.positions) {
                StripCut{plan_.axis, p, plan_.width}.checkFits(plan_.pictureWidth,
                                                               plan_.pictureHeight);
            }
        }
        if (scale_) {
            const int64_t length = int64_t(plan_.width) * strips;
            const int32_t needed = scale_->labelLength(plan_.axis);
            if (length < needed) {
                throw EConvertError(
                    "A time scale needs a result at least " + std::to_string(needed) +
                    " pixels long for its labels; " + std::to_string(strips) + " strips of " +
                    std::to_string(plan_.width) + " make " + std::to_string(length) + ".");
            }
        }
        // As every sink makes it, before one asks for the memory or the disk.
        const auto [wide, high] =
            StripCut{plan_.axis, 0, plan_.width, plan_.across, band_}.extent(strips);
        // A file of no pixels is no picture: a script must hear that nothing came.
        if (wide == 0 || high == 0) {
            throw EConvertError("The result would be empty (" + std::to_string(wide) + " x " +
                                std::to_string(high) + " pixels" + emptyBecause(strips) +
                                "), so no file is written.");
        }
        checkOutputCanHold(format_, wide, high);
    }
    void take(int64_t, const PictureView&) override {}

private:
    std::string emptyBecause(int64_t strips) const {
        if (plan_.width <= 0) {
            return ": a strip of width 0";
        }
        if (strips == 0) {
            return ": no frames";
        }
        if (plan_.across <= 0) {
            return ": the file has no pictures";
        }
        return "";
    }

    const Plan& plan_;
    const TimeScale* scale_;
    int32_t band_;
    ImageFormat format_;
};

// What a run leaves: its images in memory, or none where the format's files were
// written as the strips arrived (and wait, complete, in the group).
struct Captured {
    StripRecord record;
    std::vector<std::unique_ptr<ResultImage>> images;
};

// Whether the output is a file put in place when complete (or is still to be
// made). A device or FIFO is written only once every other file of the group is
// complete, which a file written as the strips arrive cannot wait for.
bool replacedWhenComplete(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

// One image per position from one run, the time scale drawn beside each; or, for a
// format written as the strips arrive, one file per position, added to `files`.
Captured capture(const Options& o, const Numbers& numbers, const std::string& input,
                 const Outputs& outputs, ReplaceGroup& files, ProgressBar& progress,
                 std::ostream& err) {
    DisplaySurface panel(kPanelWidth, kPanelHeight);
    Player player;
    if (!o.native) {
        player.device().setDisplay(&panel);
    }
    player.fileName = input;
    player.open();
    warnAboutPictures(player, o, input, err);
    VideoDevice& device = player.device();
    const Plan plan = planFor(numbers, device, o.native);
    if (!o.native && plan.axis == SlitAxis::Columns && !plan.positions.empty()) {
        // The run reads only the slits' columns of the panel: only those are drawn.
        const auto [low, high] = std::minmax_element(plan.positions.begin(), plan.positions.end());
        device.drawOnlyColumns(*low, *high - *low + plan.width);
    }

    CaptureOptions c;
    c.width = numbers.width;
    // At full size every frame is taken once, from the first, as a stretch from
    // frame 0 takes them; the panel keeps the window's run, which steps before each
    // strip (and so starts at the second frame and ends on the first again).
    const int32_t length = player.length();
    if (numbers.from || numbers.to || (o.native && length > 0)) {
        c.frames = CaptureOptions::Frames{numbers.from.value_or(0),
                                          numbers.to.value_or(std::max(length - 1, 0))};
    }
    c.progress = [&progress](int32_t done, int32_t total) { progress.update(done, total); };

    std::optional<TimeScale> scale;
    int32_t band = 0;
    if (o.timeScale) {
        scale.emplace();
        const int32_t last = c.frames ? c.frames->last : std::max(player.length() - 1, 0);
        band = scale->band(plan.axis, device.frameRate() > 0 ? last / device.frameRate() : 0);
    }
    ChoiceCheck check(plan, scale ? &*scale : nullptr, band, outputs.format);
    FanOutSink sinks;
    sinks.add(check);
    const DisplaySurface* shown = o.native ? nullptr : &panel;
    const auto pictureAt = [&](int32_t position) {
        return plan.axis == SlitAxis::Columns ? columnsPicture(device, shown, position, plan.width)
                                              : rowsPicture(device, shown);
    };
    Captured captured;
    const std::vector<std::string> names = imageNames(outputs.image, numbers.slits);
    // A sink per position whose file is written as the strips arrive, and joins the
    // group once the run is over.
    const auto streamRun = [&](auto makeSink) {
        std::vector<decltype(makeSink(std::size_t(0)))> streams;
        for (std::size_t i = 0; i < plan.positions.size(); ++i) {
            streams.push_back(makeSink(i));
            sinks.add(*streams.back(), pictureAt(plan.positions[i]));
        }
        captured.record = runStrips(player, c, sinks);
        progress.finish();
        for (auto& stream : streams) {
            stream->finish(files);
        }
    };
    if (onlyStreamed(outputs.format)) {
        // The options refuse the rest: a file written column by column as it comes.
        if (plan.axis != SlitAxis::Columns || scale) {
            throw EConvertError("A TIFF file is written from vertical slits without a time scale.");
        }
        streamRun([&](std::size_t i) {
            return std::make_unique<TiffSink>(names[i], plan.width, plan.across, plan.positions[i]);
        });
        return captured;
    }
    if (streamedRun(outputs.format, scale.has_value()) &&
        std::all_of(names.begin(), names.end(), replacedWhenComplete)) {
        streamRun([&](std::size_t i) {
            return std::make_unique<BmpSink>(
                names[i], StripCut{plan.axis, plan.positions[i], plan.width, plan.across, 0});
        });
        return captured;
    }

    std::vector<std::unique_ptr<StripImageSink>> cuts;
    for (const int32_t position : plan.positions) {
        cuts.push_back(std::make_unique<StripImageSink>(
            StripCut{plan.axis, position, plan.width, plan.across, band}));
        sinks.add(*cuts.back(), pictureAt(position));
    }
    captured.record = runStrips(player, c, sinks);

    for (auto& cut : cuts) {
        captured.images.push_back(cut->result());
        captured.images.back()->record() = captured.record;
        if (scale) {
            scale->draw(*captured.images.back(), plan.axis, plan.across, captured.record);
        }
    }
    return captured;
}

}  // namespace

void scanOne(const Options& o, const Numbers& numbers, const std::string& input,
             const Outputs& outputs, std::ostream& err, bool terminal) {
    std::vector<std::string> outputNames = imageNames(outputs.image, numbers.slits);
    if (!outputs.timecodes.empty()) {
        outputNames.push_back(outputs.timecodes);
    }
    refuseOutputsOverInputs(outputNames, o.inputs);
    ProgressBar progress(err, terminal && !o.quiet);
    try {
        // The images and their time axis come together or not at all.
        ReplaceGroup files;
        const Captured captured = capture(o, numbers, input, outputs, files, progress, err);
        progress.finish();
        const std::vector<std::string> names = imageNames(outputs.image, numbers.slits);
        for (std::size_t i = 0; i < captured.images.size(); ++i) {
            addImage(files, *captured.images[i], names[i], outputs.format);
        }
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
