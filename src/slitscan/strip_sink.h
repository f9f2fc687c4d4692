// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the strips of a run go. The run hands every sink the picture on show after
// each strip's step, in order; a sink keeps what it needs of it (a band of an image
// in memory, tiles of a file written as it goes, several slits at once) and may
// refuse the run in begin(), before the first step, when it cannot hold the result.

#include <cstdint>

#include "base/picture.h"

namespace lumirack {

class StripSink {
public:
    virtual ~StripSink() = default;

    // Before the first step: how many strips the run plans (it may stop sooner). A
    // throw here ends the run before anything has moved.
    virtual void begin(int64_t strips) = 0;
    // Strip `index` (0, 1, ... in order): the picture on show for it, valid only
    // during the call; empty when the run reads no picture.
    virtual void take(int64_t index, const PictureView& picture) = 0;
};

}  // namespace lumirack
