// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Videos whose pictures come at times the test chooses, as phones and screen
// recorders write them: pauses, dropped frames, jitter, a change of rate.

#include <string>
#include <vector>

namespace fixtures {

// An H.264 video (320 x 240, B-frames) of the fixture frames 0 .. times.size() - 1,
// frame k shown at times[k] seconds (ascending), in the container its name's
// extension picks. Cached by name and times; returns its path. Throws
// std::runtime_error when FFmpeg cannot make it.
std::string timedVideo(const std::string& name, const std::vector<double>& times);

}  // namespace fixtures
