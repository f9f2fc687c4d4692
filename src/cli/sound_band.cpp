// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/sound_band.h"

#include <algorithm>
#include <cmath>

namespace lumirack::scan {

namespace {

constexpr uint32_t kInk = 0xFF000000u;

}  // namespace

std::vector<SoundTrack::Span> stripSpans(const StripRecord& record,
                                         const std::optional<EqualStrips>& equal) {
    std::vector<SoundTrack::Span> spans;
    spans.reserve(record.strips.size());
    for (std::size_t i = 0; i < record.strips.size(); ++i) {
        int32_t from = record.strips[i].frame;
        int32_t to = from + 1;
        // Equal slices apply only when the record has exactly `count` strips; otherwise each strip
        // spans its own frame up to the next one. The product is taken in 64 bits so that i * n
        // cannot overflow; e.g. first 0, last 9 (n = 10), count 4 gives frames 0-1, 2-4, 5-6, 7-9.
        if (equal && equal->count > 0 && record.strips.size() == std::size_t(equal->count)) {
            // Slice i holds frames first + floor(i n / N) .. first + floor((i + 1) n / N) - 1.
            const int64_t n = int64_t(equal->last) - equal->first + 1;
            from = equal->first + int32_t(int64_t(i) * n / equal->count);
            to = equal->first + int32_t(int64_t(i + 1) * n / equal->count);
        }
        spans.push_back({record.seconds(from), record.seconds(to)});
    }
    return spans;
}

int32_t soundPixel(float value, SlitAxis axis) {
    // The clamp keeps the pixel inside the band: with middle 24 and reach 23, a value of 1 gives 1
    // below the columns and 47 beside the rows.
    const float v = std::clamp(value, -1.0f, 1.0f);
    const auto d = int32_t(std::lround(double(v) * kSoundReach));
    return axis == SlitAxis::Columns ? kSoundMiddle - d : kSoundMiddle + d;
}

void drawSoundBand(ResultImage& image, SlitAxis axis, int32_t across, const StripRecord& record,
                   const std::vector<SoundTrack::Envelope>& envelopes) {
    const bool columns = axis == SlitAxis::Columns;
    const int64_t along = columns ? image.width() : image.height();
    const int32_t step = record.stripWidth;
    // Stops at the shorter of envelopes and strips; strip i covers pixels i*step up to (i+1)*step
    // - 1 along the axis, cut off at the image's end.
    for (std::size_t i = 0; i < envelopes.size() && i < record.strips.size(); ++i) {
        const int32_t low = soundPixel(envelopes[i].low, axis);
        const int32_t high = soundPixel(envelopes[i].high, axis);
        // Ordered because below the columns a higher value gives a lower pixel, so the span from a
        // to b is filled either way.
        const int32_t a = std::min(low, high);
        const int32_t b = std::max(low, high);
        for (int64_t t = int64_t(i) * step; t < int64_t(i + 1) * step && t < along; ++t) {
            for (int32_t d = a; d <= b; ++d) {
                if (columns) {
                    image.row(across + d)[t] = kInk;
                } else {
                    image.row(int32_t(t))[across + d] = kInk;
                }
            }
        }
    }
}

}  // namespace lumirack::scan
