// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Damage to the times a file keeps, as a flipped bit or a bad sector leaves it:
// byte edits at the places the container keeps its times and durations, so that
// the same edit gives the same file on every run.

#include <cstdint>
#include <string>

namespace fixtures {

// MPEG transport stream: bit `bit` (0 .. 32) of the presentation and decode times
// of the video PES packets from the `from`-th on, `count` of them (all when
// negative), flipped.
std::string flipPesTimes(std::string bytes, int from, int count, int bit);

// MP4: the duration of the first box of this type (`mvhd`, `tkhd`, `mdhd`, or
// `elst`, whose first edit's length is changed) times `factor`.
std::string scaleMp4Duration(std::string bytes, const char* box, double factor);

}  // namespace fixtures
