// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The test videos that more than one group of tests captures from, made once.

#include <string>

namespace fixtures {

// Panel-sized and lossless, so that every pixel of a strip can be checked.
constexpr int kWindowFrames = 16;
std::string windowLossless();

// 30 panel-sized frames of which only one in five is a picture, the frames between
// kept as empty AVI chunks.
std::string withEmptyChunks();

}  // namespace fixtures
