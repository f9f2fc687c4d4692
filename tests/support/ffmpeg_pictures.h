// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What FFmpeg's own program shows of a fixture video, frame by frame of a constant
// rate: which fixture frame each picture is.

#include <string>
#include <vector>

namespace fixtures {

enum class FfmpegTimeline {
    // Its rate filter from the start of the file, by the pictures' times: the frames
    // before the first picture that decodes show that one.
    FromTheStart,
    // Its own constant-rate output, from the first picture that decodes on: times a
    // little off (a demuxer's guesses) neither drop nor repeat a picture there, and a
    // clock that jumps backwards is taken up where it jumps.
    OwnOutput,
};

// The fixture frame (identifyColumn() of the middle column) of each frame FFmpeg
// shows of a w x h video at `rate` frames a second; -1 where a picture is no fixture
// frame. Throws std::runtime_error when FFmpeg fails.
std::vector<int> ffmpegPictures(const std::string& path, int w, int h, const std::string& rate,
                                FfmpegTimeline timeline = FfmpegTimeline::FromTheStart);

}  // namespace fixtures
