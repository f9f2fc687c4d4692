// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/scan_job.h"

#include <sched.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "base/panel_size.h"
#include "cli/choice_check.h"
#include "cli/output_names.h"
#include "cli/progress_bar.h"
#include "cli/sound_band.h"
#include "cli/time_scale.h"
#include "cli/time_zero.h"
#include "output/timecodes.h"
#include "slitscan/fan_out_sink.h"
#include "slitscan/slit_scan.h"
#include "slitscan/stretch_run.h"
#include "slitscan/strip_pictures.h"
#include "video/display_surface.h"
#include "video/player.h"
#include "video/sound_track.h"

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
    if (device.timesBackward() > 0) {
        err << "lumirack-scan: warning: the times of " << input
            << " run backward against the order its pictures are shown in, as damaged times "
               "do, so the timeline lays them out in that order.\n";
    }
    if (device.gapsClosed() > 0) {
        err << "lumirack-scan: warning: the times of " << input
            << " jump far beyond any pause between some pictures, as damaged times do, so "
               "the timeline closes those gaps up.\n";
    }
}

// The cores this process may run on: those it is given (taskset, a container's
// share), not all the machine has.
int cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// Whether readers side by side fold the cut's strip themselves, in their own
// threads, and hand over only its column: a cut of columns that folds, standing.
bool foldsInReader(const StripCut& cut) {
    return cut.fold != StripFold::None && cut.axis == SlitAxis::Columns && !cut.line &&
           !cut.endPosition;
}

// Readers side by side: as asked, or one a core. A decoder that works on one frame
// at a time (most older and intra-only codecs) is the limit itself. One with frame
// threads keeps the cores busy by itself, but the one thread that feeds it also
// converts every picture and hands out its strips, and was the limit: a barcode of
// a 30-minute H.264 took 1.26 times a plain decode, 0.58 with eight readers, and a
// 10-column slit half the time with eight. Readers then decode on one thread each,
// which pays only with a reader a core and several stretches each: three readers
// of two threads over a 1080p H.264 of 12 keyframes took 1.23 times as long as one.
int readersFor(const Options& o, const VideoDevice& device) {
    if (o.jobs) {
        return *o.jobs;
    }
    // A run of frames far apart keeps no decoder busy, frame threads or not: it
    // seeks and decodes a few pictures a strip (a 30-minute H.264 in 300 strips took
    // 6.8 s with one reader, 1.9 s with eight).
    if (o.cuts.strips || !device.decodesInFrameThreads()) {
        return cores();
    }
    const int n = cores();
    return int64_t(device.keyframePositions().size()) >= int64_t(4) * n ? n : 1;
}

// What a run leaves: one output per cut, its file complete in the group, the
// record of the strips taken, and the moment their times count from.
struct Captured {
    StripRecord record;
    double zero = 0;
    std::vector<std::unique_ptr<ImageOutput>> images;
};

// What is drawn beside the strips: the sound next to them, then the time scale.
struct Bands {
    std::optional<TimeScale> scale;
    std::optional<SoundTrack> sound;
    bool audio = false;
    double zero = 0;
    std::vector<SoundTrack::Envelope> envelopes;  // one per strip, once the run is over

    int32_t soundSize() const { return audio ? kSoundBand : 0; }
};

// Reads what the bands beside the strips need and makes room for them in every
// cut; returns what draws them over a finished image (empty: no bands). Everything
// that may fail about them fails here, before any step: a file without sound, a
// start signal it does not hold, a time zero past the timeline.
std::function<void(ResultImage&, const StripRecord&)> prepareBands(Bands& bands, const Options& o,
                                                                   const std::string& input,
                                                                   const VideoDevice& device,
                                                                   const CaptureOptions& c,
                                                                   std::vector<StripCut>& cuts) {
    const SlitAxis axis = o.cuts.axis();
    const int32_t length = device.length();
    bands.audio = o.audio;
    const bool soundZero = o.timeZero && o.timeZero->kind == TimeZero::Kind::Sound;
    if (o.audio || soundZero) {
        bands.sound.emplace(input);
    }
    if (o.timeZero) {
        bands.zero = zeroSeconds(*o.timeZero, device.frameRate(), length,
                                 bands.sound ? &*bands.sound : nullptr, input);
    }
    if (!o.timeScale && !o.audio) {
        return {};
    }
    int32_t band = bands.soundSize();
    if (o.timeScale) {
        bands.scale.emplace();
        const int32_t first = c.frames ? c.frames->first : 0;
        const int32_t last = c.frames ? c.frames->last : std::max(length - 1, 0);
        const double rate = device.frameRate();
        band += bands.scale->band(axis, rate > 0 ? first / rate - bands.zero : 0,
                                  rate > 0 ? last / rate - bands.zero : 0);
    }
    for (StripCut& cut : cuts) {
        cut.band = band;
    }
    return [&bands, axis, across = cuts.front().across](ResultImage& image,
                                                        const StripRecord& record) {
        if (bands.audio) {
            drawSoundBand(image, axis, across, record, bands.envelopes);
        }
        if (bands.scale) {
            bands.scale->draw(image, axis, across + bands.soundSize(), record, bands.zero);
        }
    };
}

// One image per cut from one run, each as its format and target have it written
// (see imageOutputs()), the sound and the time scale drawn beside each when asked
// for; every file joins `files`.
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

    Bands bands;
    const auto drawBands = prepareBands(bands, o, input, device, c, cuts);
    ChoiceCheck check(cuts, o.cuts.chosen, pictureWidth, pictureHeight,
                      bands.scale ? &*bands.scale : nullptr, outputs.format);
    const DisplaySurface* shown = o.native ? nullptr : &panel;
    // What each sink reads after a step, from the player's device or a reader's: the
    // check reads nothing, each cut's output its own slit.
    auto pictures = [&cuts, shown, pictureWidth, pictureHeight](VideoDevice& from) {
        std::vector<ReaderPicture> read{ReaderPicture{}};
        for (const StripCut& cut : cuts) {
            read.push_back(ReaderPicture{cutPicture(from, shown, cut, pictureWidth, pictureHeight),
                                         cut.position, cut.width});
            if (foldsInReader(cut)) {
                read.back().fold = cut;
            }
        }
        return read;
    };
    const std::vector<ReaderPicture> own = pictures(device);
    FanOutSink sinks;
    sinks.add(check, own[0].read);

    // One job per cut: its image's name and its cut, an output made of them.
    std::vector<ImageTarget> jobs;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        jobs.push_back(ImageTarget{outputs.images[i], cuts[i]});
    }
    Captured captured;
    captured.images = imageOutputs(outputs.format, jobs, drawBands);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        sinks.add(*captured.images[i], own[i + 1].read);
    }
    StretchReading reading;
    // At full size, readers side by side over stretches of the film, where they pay:
    // the panel is one; a horizontal slit's strip is a whole picture, too large to
    // hand over for every frame; and what a line or a moving slit reads is not one
    // band of columns, which is what a reader hands over.
    const bool bandsOfColumns = std::all_of(cuts.begin(), cuts.end(), [](const StripCut& cut) {
        return cut.axis == SlitAxis::Columns && !cut.line && !cut.endPosition;
    });
    if (o.native && bandsOfColumns) {
        reading.jobs = readersFor(o, device);
        reading.cores = cores();
        reading.pictures = pictures;
        const int channels = cuts.front().deepChannels;
        // A pixel of 32 bits, or of 16-bit samples.
        const int64_t pixelBytes = channels > 0 ? 2 * channels : 4;
        reading.stripBytes = 0;
        for (const StripCut& cut : cuts) {
            // A folded strip is handed over as its one column.
            reading.stripBytes +=
                int64_t(foldsInReader(cut) ? 1 : cut.width) * pictureHeight * pixelBytes;
        }
        // About what a decoder of such pictures holds: two of them.
        reading.bytesPerReader =
            std::max<int64_t>(int64_t(8) << 20, int64_t(2) * pictureWidth * pictureHeight * 4);
    }
    captured.record = runStripsInStretches(player, c, sinks, reading);
    if (cuts.front().endPosition) {
        // Where the moving slit stood for each strip taken, for the time axis.
        for (std::size_t i = 0; i < captured.record.strips.size(); ++i) {
            captured.record.slits.push_back(cuts.front().positionAt(int64_t(i), check.planned()));
        }
    }
    // The record describes the result, where a folded strip is one pixel along the
    // time axis: the scale and the timecodes' positions follow it.
    captured.record.stripWidth = cuts.front().step();
    captured.zero = bands.zero;
    progress.finish();
    if (bands.audio) {
        std::optional<EqualStrips> equal;
        if (c.strips) {
            equal =
                EqualStrips{c.frames ? c.frames->first : 0,
                            c.frames ? c.frames->last : std::max(length - 1, 0), c.strips->count};
        }
        bands.envelopes = bands.sound->envelope(stripSpans(captured.record, equal));
    }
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
            addTimecodes(files, captured.record, outputs.timecodes, captured.zero);
        }
        files.commit();
    } catch (...) {
        progress.finish();
        throw;
    }
}

}  // namespace lumirack::scan
