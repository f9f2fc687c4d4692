// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The start signal of a race as the sound track hears it: the first moment its
// short-time level rises well above the track's own noise floor.

#include <optional>

#include "video/sound_track.h"

namespace lumirack::scan {

// The blocks the level is measured in, and the window the short-time level takes
// over them: fine enough to place a start within a millisecond, long enough that a
// single stray sample is no start.
inline constexpr double kLevelBlock = 0.001;
inline constexpr int kLevelWindow = 10;  // blocks
// "Well above": this many times the floor's level (20 dB), and never below the
// quietest level worth calling a sound (-60 dB of full scale).
inline constexpr double kAboveFloor = 10;
inline constexpr double kQuietest = 0.001;
// The floor: the level that this fraction of the track's windows stays under.
inline constexpr double kFloorQuantile = 0.1;

// The time of the first block of the first window whose level rises above the
// threshold, that block itself above it; none when the level never does.
std::optional<double> startSignal(const SoundTrack::Levels& levels);

}  // namespace lumirack::scan
