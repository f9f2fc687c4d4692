// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One run's strips handed to several sinks, each with a picture of its own read
// after every step (the columns of its own slit, say), so that several results come
// from one pass over the video.

#include <functional>
#include <vector>

#include "slitscan/strip_sink.h"

namespace lumirack {

class FanOutSink : public StripSink {
public:
    // `picture` is read for `sink` after every step, right before it takes it; an
    // empty function hands on the picture the run read.
    void add(StripSink& sink, std::function<PictureView()> picture = {});

    // Every sink's begin(), in the order added; the first that throws ends the run.
    void begin(int64_t strips) override;
    void take(int64_t index, const PictureView& picture) override;

    // Strip `index` with each entry's picture read already, elsewhere: pictures[e]
    // for the e-th entry added.
    void takeEach(int64_t index, const std::vector<PictureView>& pictures);

private:
    struct Entry {
        StripSink* sink;
        std::function<PictureView()> picture;
    };
    std::vector<Entry> entries_;
};

}  // namespace lumirack
