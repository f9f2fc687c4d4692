// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/colour_reference.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"

namespace fixtures {

namespace {

// Copies the bytes in machine order, so on a little-endian machine each B, G, R, A group reads as
// one 0xAARRGGBB pixel; a size not a multiple of 4 loses its last 1 to 3 bytes.
std::vector<uint32_t> pixelsOf(const std::string& bytes) {
    std::vector<uint32_t> pixels(bytes.size() / 4);
    std::memcpy(pixels.data(), bytes.data(), pixels.size() * 4);
    return pixels;
}

}  // namespace

std::vector<Image> picturesByFfmpeg(const std::string& path, int w, int h,
                                    const std::string& then) {
    // The folder, and the raw output inside it, last only for this call; the bytes are read out
    // before it goes.
    const TempFolder dir("pictures");
    const std::string out = dir.path("pictures.bgra");
    // FFmpeg's default filter at the picture's own size, the program's one rule for
    // chroma: 8-bit 4:2:0 and 4:2:2 each pair of pixels its chroma sample, coarser
    // layouts filtered.
    const std::string cmd = "ffmpeg -nostdin -v error -y -i " + quote(path) + " -vf " +
                            quote("format=bgra" + (then.empty() ? "" : "," + then)) +
                            " -f rawvideo -pix_fmt bgra " + quote(out);
    // `then` is appended after a comma, so then = "transpose=1" gives "format=bgra,transpose=1",
    // and w and h must be the size after that filter (a quarter turn swaps them).
    if (run(cmd) != 0) {
        throw std::runtime_error("FFmpeg cannot convert " + path + ": " + cmd);
    }
    const std::string bytes = readFile(out);
    const std::size_t size = std::size_t(w) * std::size_t(h) * 4;
    // A zero size would make the modulo divide by zero. For 320 x 240 one picture is 307,200
    // bytes, and 120 pictures must give exactly 36,864,000.
    if (size == 0 || bytes.size() % size != 0) {
        throw std::runtime_error("FFmpeg gave " + std::to_string(bytes.size()) +
                                 " bytes for pictures of " + std::to_string(w) + " x " +
                                 std::to_string(h) + " of " + path);
    }
    std::vector<Image> pictures;
    // Cuts the raw stream into consecutive w x h pictures in the order FFmpeg wrote them.
    for (std::size_t at = 0; at < bytes.size(); at += size) {
        pictures.push_back({w, h, pixelsOf(bytes.substr(at, size))});
    }
    return pictures;
}

Image imageByFfmpeg(const std::string& path) {
    const TempFolder dir("image");
    const std::string out = dir.path("image.bgra");
    const std::string size = dir.path("size.txt");
    // ffprobe writes one line such as "640,480" into size.txt; if either tool fails, the other's
    // output is not used.
    if (run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
            quote(path) + " > " + quote(size)) != 0 ||
        run("ffmpeg -nostdin -v error -y -i " + quote(path) + " -f rawvideo -pix_fmt bgra " +
            quote(out)) != 0) {
        throw std::runtime_error("FFmpeg cannot read " + path);
    }
    Image image;
    const std::string dims = readFile(size);
    // atoi stops at the comma, so "640,480" gives 640 here and 480 below; with no comma the height
    // stays 0 and the check below throws.
    image.width = std::atoi(dims.c_str());
    const std::size_t comma = dims.find(',');
    image.height = comma == std::string::npos ? 0 : std::atoi(dims.c_str() + comma + 1);
    image.pixels = pixelsOf(readFile(out));
    // The pixel count must equal width times height, so a file with several pictures, or one
    // FFmpeg read at another size, throws.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height)) {
        throw std::runtime_error("FFmpeg read " + path + " as " + dims);
    }
    return image;
}

// Neither image is bounds-checked by at(), so the caller keeps both w x h regions inside their
// images.
Difference difference(const Image& a, int x, int y, int w, int h, const Image& b, int bx, int by) {
    Difference d;
    double sum = 0;
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const uint32_t p = a.at(x + col, y + row);
            const uint32_t q = b.at(bx + col, by + row);
            // The shifts 0, 8 and 16 give blue, green and red; alpha is never compared.
            for (int shift : {0, 8, 16}) {
                const int e = std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF));
                d.max = std::max(d.max, e);
                sum += e;
            }
        }
    }
    // The mean is taken over all channel samples; for example w = 2, h = 1 and a sum of 12 gives
    // 12 / 6 = 2. An empty region gives 0 for both max and mean.
    d.mean = w > 0 && h > 0 ? sum / (3.0 * double(w) * double(h)) : 0;
    return d;
}

}  // namespace fixtures
