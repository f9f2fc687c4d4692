// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What --video asks for: the output's codec (by its name), the lines displaced and
// which way, the depth and the quality, read once from the command line; and the
// options that make no sense with it.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "video/video_writer.h"

namespace lumirack::scan {

struct VideoChoices {
    VideoCodec codec = VideoCodec::Ffv1;
    std::optional<int32_t> depth;  // default: the frames of one second
    bool columns = false;
    bool reverse = false;
    int32_t crf = 18;
};

// The codec an output's name asks for: .mkv FFV1, .mp4 H.264 (in any case); none
// for any other name.
std::optional<VideoCodec> videoCodecFor(const std::string& output);

// The option texts --video reads, as typed (its --depth is the scan's own field).
struct VideoTexts {
    std::optional<std::string> displace;  // rows or columns
    bool reverse = false;
    std::optional<std::string> crf;
};

// Reads them for `output` (all but the depth); returns the usage error, if any. A
// number that is not one is left in `notANumber` (unless an earlier one is there),
// as the scan's others are.
std::optional<std::string> readVideoChoices(const VideoTexts& texts, const std::string& output,
                                            VideoChoices& into, std::exception_ptr& notANumber);

// The usage error of an option that only --video takes, given without it.
std::optional<std::string> videoOnlyOption(const VideoTexts& texts);

}  // namespace lumirack::scan
