// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The time scale drawn beside a result's time axis: a tick at every second of
// video time, a longer one with its label every ten, and tenths where the strips
// are wide enough to tell them apart. Times are the strips' own, from the record of
// the run, so that repeated pictures and damaged times put each tick where the
// frames are.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/label_font.h"
#include "slitscan/strip_image_sink.h"
#include "slitscan/strip_record.h"

namespace lumirack::scan {

struct TimeTick {
    enum Kind { Tenth, Second, TenSeconds };
    int32_t strip = 0;  // the first strip at or past the mark
    Kind kind = Tenth;
    int64_t seconds = 0;  // for TenSeconds: the mark's time, whole seconds
};

// The marks the strips' times pass: a strip gets one when its time reaches a mark
// the strip before had not (the first strip only when its time is on the mark),
// the longest of those it passes. Tenths only when asked for.
std::vector<TimeTick> timeTicks(const StripRecord& record, bool tenths);

// Whether tenths of a second lie far enough apart in a result of these strips.
bool tenthsFit(const StripRecord& record);

// "0:10", "1:00", "1:02:03".
std::string timeLabel(int64_t seconds);

class TimeScale {
public:
    // Throws what LabelFont throws.
    TimeScale();

    // The band's size across the time axis for a run whose last strip is at
    // `lastSeconds` (the labels are that wide beside the rows).
    int32_t band(SlitAxis axis, double lastSeconds) const;
    // How long a time axis must be to hold one label.
    int32_t labelLength(SlitAxis axis) const;

    // Draws the scale into the band, which starts `across` pixels into the image
    // across the time axis (below the columns, right of the rows).
    void draw(ResultImage& image, SlitAxis axis, int32_t across, const StripRecord& record) const;

private:
    LabelFont font_;
};

}  // namespace lumirack::scan
