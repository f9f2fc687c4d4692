// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Videos as phones record them: the pictures stored as the sensor saw them, and a
// turn in the track header's display matrix that stands them upright.

#include <string>

namespace fixtures {

// An MP4 of the fixture frames (320 x 240 stored, 10 frames) whose track header
// asks for a clockwise turn of `degrees` (0, 90, 180 or 270). Cached by its recipe.
std::string rotatedMp4(int degrees);

// A copy of the MP4 at `path` whose track header asks for a clockwise turn of
// `degrees` (90, 180 or 270), named after it and the turn.
std::string turnedMp4(const std::string& path, int degrees);

// The frame number shown by a picture turned clockwise by `degrees` and drawn into
// the rectangle (x, y, w, h) of an image with rows `stride` pixels apart; -1 when
// it shows no fixture frame.
int identifyTurned(const uint32_t* pixels, int stride, int x, int y, int w, int h, int degrees);

}  // namespace fixtures
