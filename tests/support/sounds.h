// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixture videos with a sound track beside their self-identifying pictures, the
// sound made by FFmpeg's lavfi sources, and the sound as FFmpeg itself decodes it:
// the independent account the program's sound is checked against.

#include <string>
#include <vector>

namespace fixtures {

// The video at `video` with the sound of `source` (a lavfi source, e.g.
// "aevalsrc=...") muxed beside it, coded by `codec` (16-bit PCM unless told), in
// the container `name`'s extension says; cached by all of them.
std::string withSound(const std::string& video, const std::string& name, const std::string& source,
                      const std::string& codec = "pcm_s16le");

// The first sound stream of a file as FFmpeg decodes it: its rate and its samples,
// all channels mixed by their mean.
struct DecodedSound {
    int rate = 0;
    std::vector<float> mixed;
};
DecodedSound ffmpegSound(const std::string& path);

}  // namespace fixtures
