// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/video_choices.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "cli/scan_cuts.h"

namespace lumirack::scan {

// Only the extension counts, lowered byte by byte, so "OUT.MKV" gives FFV1 while "clip.mkv.bak"
// and a name without an extension give nullopt. The unsigned char cast keeps tolower defined for
// bytes above 127.
std::optional<VideoCodec> videoCodecFor(const std::string& output) {
    std::string ext = std::filesystem::path(output).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".mkv") {
        return VideoCodec::Ffv1;
    }
    if (ext == ".mp4") {
        return VideoCodec::H264;
    }
    return std::nullopt;
}

// The checks run in order: codec, then --displace, then --crf. The first usage error is returned,
// and `into` may be left partly set. --crf is refused for FFV1 before its number is read. A --crf
// that is not a number keeps the earlier crf (18 by default) and leaves its failure in notANumber.
std::optional<std::string> readVideoChoices(const VideoTexts& t, const std::string& output,
                                            VideoChoices& into, std::exception_ptr& notANumber) {
    const std::optional<VideoCodec> codec = videoCodecFor(output);
    if (!codec) {
        return "--video writes an .mkv file (FFV1, without loss) or an .mp4 file (H.264), not '" +
               output + "'";
    }
    into.codec = *codec;
    if (t.displace && *t.displace != "rows" && *t.displace != "columns") {
        return "option --displace takes rows or columns, not '" + *t.displace + "'";
    }
    // Without --displace the rows are displaced.
    into.columns = t.displace && *t.displace == "columns";
    into.reverse = t.reverse;
    if (t.crf) {
        if (into.codec != VideoCodec::H264) {
            return std::string(
                "--crf sets the quality of H.264 (an .mp4 OUTPUT); FFV1 loses "
                "nothing");
        }
        into.crf = readNumber(*t.crf, notANumber).value_or(into.crf);
    }
    return std::nullopt;
}

// Looks for --displace, then --reverse, then --crf, and reports only the first one given.
std::optional<std::string> videoOnlyOption(const VideoTexts& t) {
    const char* option = t.displace  ? "--displace"
                         : t.reverse ? "--reverse"
                         : t.crf     ? "--crf"
                                     : nullptr;
    if (!option) {
        return std::nullopt;
    }
    return std::string(option) + " needs --video: it shapes the time displacement of a video";
}

}  // namespace lumirack::scan
