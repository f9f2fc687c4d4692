// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/swscaled.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"

namespace fixtures {

// Runs the ffmpeg command-line tool to pick one decoded frame of a video, convert it to BGRA and
// scale it with bilinear, full-chroma and accurate-rounding flags. The raw output is written into
// a temporary folder that is removed when the function returns, then copied into 32-bit pixels.
// meanDifference compares an image with such pixels channel by channel and leaves out the top
// byte.
std::vector<uint32_t> scaledByFfmpeg(const std::string& path, int index, int w, int h) {
    const TempFolder dir("scaled");
    const std::string out = dir.path("scaled.bgra");
    // select=eq(n\,index) keeps only frame number `index`, and the comma is escaped so the filter
    // graph does not split there; -frames:v 1 stops after that one picture.
    const std::string cmd = "ffmpeg -nostdin -v error -y -i " + quote(path) +
                            " -vf 'select=eq(n\\," + std::to_string(index) +
                            "),format=bgra,scale=" + std::to_string(w) + ":" + std::to_string(h) +
                            ":flags=bilinear+full_chroma_int+full_chroma_inp+accurate_rnd' "
                            "-frames:v 1 -f rawvideo -pix_fmt bgra " +
                            quote(out);
    if (run(cmd) != 0) {
        throw std::runtime_error("FFmpeg cannot scale " + path + ": " + cmd);
    }
    const std::string bytes = readFile(out);
    std::vector<uint32_t> pixels(std::size_t(w) * std::size_t(h));
    // Exactly four bytes per pixel are accepted, so w = 20, h = 15 must give 1200 bytes.
    if (bytes.size() != pixels.size() * 4) {
        throw std::runtime_error("FFmpeg gave " + std::to_string(bytes.size()) + " bytes for " +
                                 path);
    }
    // B, G, R, A bytes read as a uint32 on a little-endian machine give 0xAARRGGBB.
    std::memcpy(pixels.data(), bytes.data(), bytes.size());
    return pixels;
}

double meanDifference(const uint32_t* image, int stride, const std::vector<uint32_t>& want, int w,
                      int h) {
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t a = image[std::size_t(y) * std::size_t(stride) + std::size_t(x)];
            const uint32_t b = want[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            // Shifts 0, 8 and 16 take blue, green and red; alpha is never compared.
            for (int shift : {0, 8, 16}) {
                sum += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
            }
        }
    }
    // Divides by the count of channel samples: w = 2, h = 1 and sum 12 give 12 / 6 = 2. A zero
    // width or height gives 0 instead of dividing by zero.
    return w > 0 && h > 0 ? sum / (3.0 * double(w) * double(h)) : 0;
}

}  // namespace fixtures
