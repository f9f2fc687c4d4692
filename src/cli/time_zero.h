// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The moment a scan's times count from (--time-zero): a time, a frame of the
// timeline, or the start signal heard in the sound.

#include <cstdint>
#include <optional>
#include <string>

#include "video/sound_track.h"

namespace lumirack::scan {

struct TimeZero {
    enum class Kind { Seconds, Frame, Sound };
    Kind kind = Kind::Seconds;
    double seconds = 0;  // Seconds
    int32_t frame = 0;   // Frame
};

// "1.5" (seconds, a sign and decimals allowed, at most 2147483647 either way, as a
// frame number), "f120" (a frame of the timeline) or "sound"; nothing else.
std::optional<TimeZero> readTimeZero(const std::string& text);

// The moment in seconds of the timeline. A frame past the timeline's last, and a
// start signal that the sound does not hold, throw EConvertError; `sound` is only
// asked for Sound, and must then be there.
double zeroSeconds(const TimeZero& zero, double frameRate, int32_t length, const SoundTrack* sound,
                   const std::string& input);

}  // namespace lumirack::scan
