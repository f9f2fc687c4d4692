// SPDX-License-Identifier: GPL-3.0-or-later
#include "slitscan/fan_out_sink.h"

namespace lumirack {

void FanOutSink::add(StripSink& sink, std::function<PictureView()> picture) {
    entries_.push_back(Entry{&sink, std::move(picture)});
}

void FanOutSink::begin(int64_t strips) {
    for (const Entry& e : entries_) {
        e.sink->begin(strips);
    }
}

void FanOutSink::take(int64_t index, const PictureView& picture) {
    // Each picture is read only when its sink takes it: reading one may end the
    // view of the one before.
    for (const Entry& e : entries_) {
        e.sink->take(index, e.picture ? e.picture() : picture);
    }
}

void FanOutSink::takeEach(int64_t index, const std::vector<PictureView>& pictures) {
    for (std::size_t e = 0; e < entries_.size(); ++e) {
        entries_[e].sink->take(index, e < pictures.size() ? pictures[e] : PictureView{});
    }
}

}  // namespace lumirack
