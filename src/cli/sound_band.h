// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sound beside the strips (--audio): a band as long as the result showing, for
// each strip, the lowest and highest sample of the sound over that strip's own
// time span, all channels mixed, so that loud and quiet passages stand out.

#include <cstdint>
#include <optional>
#include <vector>

#include "slitscan/result_image.h"
#include "slitscan/strip_cut.h"
#include "slitscan/strip_record.h"
#include "video/sound_track.h"

namespace lumirack::scan {

// The band's size across the time axis; its middle line is silence, full scale
// reaching one pixel short of either edge.
inline constexpr int32_t kSoundBand = 49;
inline constexpr int32_t kSoundMiddle = kSoundBand / 2;
inline constexpr int32_t kSoundReach = kSoundMiddle - 1;

// A stretch laid out in strips of equal duration (--strips): its frames, and the
// strips.
struct EqualStrips {
    int32_t first = 0;
    int32_t last = 0;
    int32_t count = 0;
};

// Each strip's own time span: its frame's, or with strips of equal duration its
// slice of the stretch's frames.
std::vector<SoundTrack::Span> stripSpans(const StripRecord& record,
                                         const std::optional<EqualStrips>& equal);

// The pixel, counted across the band from its start, of a sample value (-1 .. 1):
// below the columns positive values rise towards the strips, as a waveform is
// drawn; beside the rows they reach right.
int32_t soundPixel(float value, SlitAxis axis);

// Draws the envelopes, one per strip of the record, into the band that starts
// `across` pixels into the image across the time axis.
void drawSoundBand(ResultImage& image, SlitAxis axis, int32_t across, const StripRecord& record,
                   const std::vector<SoundTrack::Envelope>& envelopes);

}  // namespace lumirack::scan
