// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The time scale drawn beside a result's time axis: ticks, longer ones between
// them, and labelled ones, at steps chosen for the run's own length in pixels per
// second, from hundredths of a second up to hours, so that a clip of seconds and a
// film of hours both read. Times are the strips' own, from the record of the run,
// counted from a time zero, so that repeated pictures and damaged times put each
// tick where the frames are.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/label_font.h"
#include "slitscan/strip_image_sink.h"
#include "slitscan/strip_record.h"

namespace lumirack::scan {

// The steps of a scale in hundredths of a second: every tick, the longer ticks
// (0: none), and the labelled ones; each a whole number of the one before.
struct ScaleSteps {
    int64_t tick = 0;
    int64_t middle = 0;
    int64_t label = 0;
};

// The steps for a time axis of `pixelsPerSecond`: the shortest labelled step of
// 1, 2, 5 x powers of ten from a hundredth of a second, then 15 s, 30 s, 1, 5, 10,
// 15 and 30 min, and hours, whose labels stand at least `labelRoom(step)` pixels
// apart; the shortest step that divides it with ticks at least 4 pixels apart; and
// the longest between those two that both divide.
ScaleSteps scaleSteps(double pixelsPerSecond, const std::function<double(int64_t)>& labelRoom);

// The decimals a label at this step needs: 0, 1 or 2.
int labelDecimals(int64_t labelStep);

// "0:10", "1:00", "1:02:03", "0:01.25", "-0:00.50": a time in hundredths of a
// second, with `decimals` decimals.
std::string timeLabel(int64_t hundredths, int decimals);

struct TimeTick {
    enum Kind { Tick, Middle, Label };
    int32_t strip = 0;  // the first strip at or past the mark
    Kind kind = Tick;
    int64_t hundredths = 0;  // the mark's time since zero
};

// The marks the strips' times since `zero` pass: a strip gets one when its time
// reaches a mark the strip before had not (the first strip only when its time is
// on the mark), the longest of those it passes.
std::vector<TimeTick> timeTicks(const StripRecord& record, double zero, const ScaleSteps& steps);

// The run's pixels a second along the time axis: its strips over their times (the
// frames' rate for a run that spans no time).
double pixelsPerSecond(const StripRecord& record);

class TimeScale {
public:
    // Throws what LabelFont throws.
    TimeScale();

    // The band's size across the time axis for a run whose strips' times since zero
    // lie between `firstSeconds` and `lastSeconds` (the labels are that wide beside
    // the rows).
    int32_t band(SlitAxis axis, double firstSeconds, double lastSeconds) const;
    // How long a time axis must be to hold one label.
    int32_t labelLength(SlitAxis axis) const;

    // The steps for this run: labels at least 80 pixels apart, and further where
    // they are wider than that along the axis.
    ScaleSteps steps(SlitAxis axis, const StripRecord& record, double zero) const;

    // Draws the scale into the band, which starts `across` pixels into the image
    // across the time axis (beyond the columns, right of the rows).
    void draw(ResultImage& image, SlitAxis axis, int32_t across, const StripRecord& record,
              double zero) const;

private:
    LabelFont font_;
};

}  // namespace lumirack::scan
