// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Refuses a scan before its first step: a position the picture does not hold, a
// time scale whose result is too short for its first label, a result that is empty
// or that the output's format cannot hold.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/time_scale.h"
#include "output/output_format.h"
#include "slitscan/strip_cut.h"
#include "slitscan/strip_sink.h"

namespace lumirack::scan {

class ChoiceCheck : public StripSink {
public:
    // The run's cuts (all of one extent), for pictures of that size; `chosen`: their
    // positions come from the command line, and are checked. `scale` may be null.
    ChoiceCheck(const std::vector<StripCut>& cuts, bool chosen, int32_t pictureWidth,
                int32_t pictureHeight, const TimeScale* scale, ImageFormat format)
        : cuts_(cuts),
          chosen_(chosen),
          pictureWidth_(pictureWidth),
          pictureHeight_(pictureHeight),
          scale_(scale),
          format_(format) {}

    // Throws EConvertError, or EWriteError for a format too small.
    void begin(int64_t strips) override;
    void take(int64_t, const PictureView&) override {}
    // The strips the run planned, once begun.
    int64_t planned() const { return planned_; }

private:
    std::string emptyBecause(int64_t strips) const;

    const std::vector<StripCut>& cuts_;
    bool chosen_;
    int32_t pictureWidth_;
    int32_t pictureHeight_;
    const TimeScale* scale_;
    ImageFormat format_;
    int64_t planned_ = 0;
};

}  // namespace lumirack::scan
