// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The result as a way back into the video: a strip leads the player to the frame
// it was copied from.

#include <cstdint>

class TMediaPlayer;

namespace lumirack {

class ResultImage;

// Moves `player` to the frame strip `strip` of `result` was taken from, as a step
// moves. Does nothing, and returns false, when there is no such strip or when the
// video of the run is no longer the one open (closed since, or opened again, even
// from the same file: its frames need not be the same any more).
bool goToStrip(TMediaPlayer& player, const ResultImage* result, int32_t strip);

}  // namespace lumirack
