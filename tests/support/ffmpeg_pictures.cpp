// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ffmpeg_pictures.h"

#include <cstring>
#include <stdexcept>

#include "support/command.h"
#include "support/fixtures.h"

namespace fixtures {

std::vector<int> ffmpegPictures(const std::string& path, int w, int h, const std::string& rate,
                                FfmpegTimeline timeline) {
    // FromTheStart sets the rate with the fps filter counted from time 0; OwnOutput lets FFmpeg's
    // constant-rate output pick the pictures, as the enum describes.
    const std::string rating = timeline == FfmpegTimeline::FromTheStart
                                   ? " -vf fps=" + rate + ":start_time=0"
                                   : " -fps_mode cfr -r " + rate;
    const Ran r = runCapturing("ffmpeg -nostdin -hide_banner -loglevel quiet -i " + quote(path) +
                               " -map 0:v:0" + rating + " -f rawvideo -pix_fmt bgra -");
    // Each picture takes w * h * 4 bytes; empty output, or output that is not a whole number of
    // pictures, counts as a failed decode.
    const std::size_t frame = std::size_t(w) * h * 4;
    if (r.status != 0 || r.out.empty() || r.out.size() % frame != 0) {
        throw std::runtime_error("ffmpeg did not decode " + path + ": " + r.err);
    }
    // Four bytes a pixel, blue first: 0xAARRGGBB as the machine reads them.
    std::vector<int> shown;
    std::vector<uint32_t> pixels(std::size_t(w) * h);
    for (std::size_t at = 0; at < r.out.size(); at += frame) {
        // Reuses one buffer for each picture and reads the middle column, w / 2, over the full
        // height.
        std::memcpy(pixels.data(), r.out.data() + at, frame);
        shown.push_back(identifyColumn(pixels.data(), w, w / 2, 0, h));
    }
    return shown;
}

}  // namespace fixtures
