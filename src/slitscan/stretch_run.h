// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A run's strips read by several readers at once: the timeline is cut at keyframes
// into stretches, each decoded from its keyframe by a reader of its own (the same
// file opened again, with the same frame index), and the strips handed to the sinks
// in order on the caller's thread. For decoders that work on one frame at a time,
// where the decode, not the machine, is the limit. What the sinks get is the same,
// strip for strip, as one reader gives them.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "slitscan/fan_out_sink.h"
#include "slitscan/frame_sequence.h"
#include "slitscan/slit_scan.h"
#include "slitscan/strip_cut.h"

namespace lumirack {

// What one entry of a fan-out reads after a step, as a reader hands it over: the
// picture, of which only columns first .. first + count - 1 are kept (all of them
// with a negative count). An empty function reads nothing.
// A cut of columns that folds its strip (standing, not a line) may be folded by the
// reader instead, on its own thread: a barcode's strip is the whole picture, and
// folding it is as much work as converting it.
struct ReaderPicture {
    std::function<PictureView()> read;
    int32_t first = 0;
    int32_t count = -1;
    std::optional<StripCut> fold{};
};

struct StretchReading {
    // Readers side by side; 1 reads with the player's own device.
    int jobs = 1;
    // The cores the readers' decoders share, each of n readers' decoder taking
    // cores / n threads (0: each its own choice).
    int cores = 0;
    // For every entry of the fan-out, in order, what it reads, from a reader's device.
    std::function<std::vector<ReaderPicture>(VideoDevice&)> pictures;
    // What the entries keep of one step, all together, and what the strips waiting
    // to be taken may hold for each reader: stretches are made short enough for it,
    // and where the keyframes stand too far apart for that, one reader reads all.
    int64_t stripBytes = 0;
    int64_t bytesPerReader = int64_t(16) << 20;
};

// Where the stretches start: strip indices, ascending, the first 0. A stretch
// starts at the first strip at or after a keyframe (`keys`, ascending positions)
// and holds at least `least` strips where the keyframes allow.
std::vector<int64_t> stretchStarts(const FrameSequence& frames, const std::vector<int32_t>& keys,
                                   int64_t least);

// runStrips() for a fan-out, its strips read by `reading.jobs` readers where the
// plan allows it (one, else).
StripRecord runStripsInStretches(Player& player, const CaptureOptions& options, FanOutSink& sinks,
                                 const StretchReading& reading);

}  // namespace lumirack
