// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/videos.h"

#include "support/fixtures.h"

namespace fixtures {

// Both videos are built through makeVideo with 320 x 240 FFV1 frames at a rate of 25. The second
// video's select filter keeps the frames whose index is a multiple of five: 0, 5, 10, 15, 20 and
// 25 of the 30.
std::string windowLossless() {
    return makeVideo({"window-ffv1.avi",
                      320,
                      240,
                      kWindowFrames,
                      "25",
                      {"-c:v", "ffv1", "-pix_fmt", "bgr0"},
                      ""});
}

std::string withEmptyChunks() {
    return makeVideo({"capture-gaps.avi",
                      320,
                      240,
                      30,
                      "25",
                      {"-c:v", "ffv1", "-fps_mode", "passthrough"},
                      "select='not(mod(n\\,5))'"});
}

}  // namespace fixtures
