// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/rotated.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "support/damage.h"
#include "support/fixtures.h"

namespace fixtures {

namespace {

void put32be(std::string& b, std::size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + std::size_t(i)] = char((uint32_t(v) >> (24 - 8 * i)) & 0xFF);
    }
}

}  // namespace

std::string rotatedMp4(int degrees) {
    const std::string base = makeVideo(
        {"rotate-base.mp4", 320, 240, 10, "25", {"-c:v", "mpeg4", "-q:v", "2", "-g", "4"}, ""});
    return degrees == 0 ? base : turnedMp4(base, degrees);
}

std::string turnedMp4(const std::string& base, int degrees) {
    // Keyed by the base video, whose name carries its recipe's key, and by the turn
    // written into it, so that a changed recipe or matrix makes a new file.
    const std::string path = cachedPath(
        std::filesystem::path(base).stem().string() + "-turned-" + std::to_string(degrees) + ".mp4",
        {base, "tkhd matrix", std::to_string(degrees)});
    if (std::filesystem::exists(path)) {
        return path;
    }
    std::string bytes = readFile(base);
    const std::size_t tkhd = bytes.find("tkhd");
    if (tkhd == std::string::npos) {
        throw std::runtime_error("no track header in " + base);
    }
    // After the version: times, track, duration (wider in version 1), then layer,
    // group, volume and the matrix {a b u, c d v, x y w}: 16.16 fixed, u v w 2.30.
    const std::size_t matrix = tkhd + 4 + (bytes[tkhd + 4] == 1 ? 52 : 40);
    const double angle = degrees * M_PI / 180.0;
    const int32_t c = int32_t(std::lround(std::cos(angle))) * 0x10000;
    const int32_t s = int32_t(std::lround(std::sin(angle))) * 0x10000;
    const int32_t values[9] = {c, s, 0, -s, c, 0, 0, 0, 0x40000000};
    for (int i = 0; i < 9; ++i) {
        put32be(bytes, matrix + std::size_t(4 * i), values[i]);
    }
    return writeFile(std::filesystem::path(path).filename().string(), bytes);
}

int identifyTurned(const uint32_t* pixels, int stride, int x, int y, int w, int h, int degrees) {
    return identifyBands([&](int band) {
        // The middle of the band in the stored picture, as fractions of its size...
        const double u = 0.5;
        const double v = (2 * band + 1) / (2.0 * kBands);
        // ...and where the turn puts it.
        double tu = u, tv = v;
        if (degrees == 90) {
            tu = 1 - v;
            tv = u;
        } else if (degrees == 180) {
            tu = 1 - u;
            tv = 1 - v;
        } else if (degrees == 270) {
            tu = v;
            tv = 1 - u;
        }
        const int px = x + std::min(w - 1, int(tu * w));
        const int py = y + std::min(h - 1, int(tv * h));
        return pixels[std::size_t(py) * stride + px];
    });
}

}  // namespace fixtures
