// SPDX-License-Identifier: GPL-3.0-or-later
// The end-to-end driver's eyes: makes the test videos, reads screenshots, and checks
// a saved BMP against strips computed from FFmpeg's own decoding of the video.
//
//   e2e_tool video NAME WIDTH HEIGHT FRAMES [ffmpeg output args...]
//       makes the video once in the fixture folder and prints its path
//   e2e_tool sizes
//       prints the panel's width and height and the result's height
//   e2e_tool pixel SHOT.ppm X Y
//       prints the colour at (X, Y) as RRGGBB
//   e2e_tool frame SHOT.ppm X Y TOP HEIGHT
//       prints the fixture frame the panel at (X, Y) shows, its picture
//       occupying panel rows TOP .. TOP + HEIGHT - 1, or -1 when there is none
//   e2e_tool enlarge SHOT.ppm X Y W H FACTOR OUT.ppm
//       cuts a rectangle and enlarges it, for reading the text in it
//   e2e_tool shows SHOT.ppm X Y BMP
//       checks that the screen shows the BMP's top-left part unscaled a few pixels
//       inside (X, Y), where a view's border ends
//   e2e_tool strips BMP FRAMES.bgra PW PH TOP N W P TOLERANCE
//       checks the BMP of a capture of width W over an N-frame video that started
//       at position P; FRAMES.bgra holds the N decoded frames, PW x PH each, shown
//       in the panel at row TOP over its face. TOLERANCE 0 asks for every pixel to
//       match; otherwise it is the largest mean difference allowed in a band, and
//       every band must show the expected frame.
//   e2e_tool taken BMP W
//       prints how many bands of width W of a 32-bit BMP hold a strip (are not all
//       white); fails when a white band comes before a taken one, as no stopped
//       run leaves it

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/panel_size.h"
#include "support/bmp_fields.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "video/display_surface.h"

namespace {

constexpr int kPanelW = lumirack::kPanelWidth;
constexpr int kPanelH = lumirack::kPanelHeight;
constexpr int kStripH = lumirack::kStripHeight;
constexpr lumirack::PanelColours kColours;
constexpr uint32_t kFace = kColours.face & 0xFFFFFF;
constexpr uint32_t kHighlight = kColours.highlight & 0xFFFFFF;
constexpr uint32_t kShadow = kColours.shadow & 0xFFFFFF;

struct Image {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // 0xFFRRGGBB, top row first
    uint32_t at(int x, int y) const { return px[std::size_t(y) * w + x]; }
};

using fixtures::le32;
using fixtures::readFile;

Image readPpm(const std::string& path) {
    const std::string data = readFile(path);
    std::size_t pos = 0;
    auto token = [&] {
        while (pos < data.size() && (std::isspace((unsigned char)data[pos]) || data[pos] == '#')) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n')
                    ++pos;
            } else {
                ++pos;
            }
        }
        std::string t;
        while (pos < data.size() && !std::isspace((unsigned char)data[pos]))
            t += data[pos++];
        return t;
    };
    if (token() != "P6") {
        throw std::runtime_error(path + " is not a binary PPM");
    }
    Image img;
    img.w = std::stoi(token());
    img.h = std::stoi(token());
    if (std::stoi(token()) != 255) {
        throw std::runtime_error(path + " is not 8 bits per channel");
    }
    ++pos;  // the one blank after the header
    if (data.size() < pos + std::size_t(img.w) * img.h * 3) {
        throw std::runtime_error(path + " is cut short");
    }
    img.px.resize(std::size_t(img.w) * img.h);
    for (std::size_t i = 0; i < img.px.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(&data[pos + 3 * i]);
        img.px[i] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    return img;
}

void writePpm(const std::string& path, const Image& img) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << img.w << " " << img.h << "\n255\n";
    for (uint32_t c : img.px) {
        const char rgb[3] = {char(c >> 16), char(c >> 8), char(c)};
        out.write(rgb, 3);
    }
}

// The panel as it shows decoded frame `frame`: the picture at row `top` over the
// panel's raised face.
Image panelView(const std::string& frames, int frame, int pw, int ph, int top) {
    Image img;
    img.w = kPanelW;
    img.h = kPanelH;
    img.px.assign(std::size_t(kPanelW) * kPanelH, 0xFF000000u | kFace);
    for (int y = 0; y < kPanelH; ++y) {
        for (int x = 0; x < kPanelW; ++x) {
            uint32_t c = kFace;
            if (y == 0 || x == 0) {
                c = kHighlight;
            } else if (y == kPanelH - 1 || x == kPanelW - 1) {
                c = kShadow;
            }
            img.px[std::size_t(y) * kPanelW + x] = 0xFF000000u | c;
        }
    }
    const int left = (kPanelW - pw) / 2;
    const std::size_t base = std::size_t(frame) * pw * ph * 4;
    for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(
                &frames[base + (std::size_t(y) * pw + x) * 4]);
            img.px[std::size_t(y + top) * kPanelW + x + left] =
                0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    return img;
}

int channelDiff(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int s = 0; s < 24; s += 8) {
        worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    }
    return worst;
}

int cmdStrips(char** argv) {
    const std::string bmpPath = argv[0];
    const std::string frames = readFile(argv[1]);
    const int pw = std::stoi(argv[2]), ph = std::stoi(argv[3]), top = std::stoi(argv[4]);
    const int n = std::stoi(argv[5]), w = std::stoi(argv[6]), p = std::stoi(argv[7]);
    const double tolerance = std::stod(argv[8]);
    if (frames.size() != std::size_t(n) * pw * ph * 4) {
        std::cerr << "decoded frames: " << frames.size() << " bytes, expected " << n
                  << " frames of " << pw << "x" << ph << "\n";
        return 1;
    }
    const std::string bmp = readFile(bmpPath);
    const int width = w * n;
    const std::size_t imageSize = std::size_t(width) * kStripH * 4;
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') {
        std::cerr << "not a BMP file (" << bmp.size() << " bytes)\n";
        return 1;
    }
    const uint32_t bits = le32(bmp, 28) & 0xFFFF;
    if (le32(bmp, 2) != bmp.size() || le32(bmp, 10) != 54 || le32(bmp, 14) != 40 ||
        int(le32(bmp, 18)) != width || int(le32(bmp, 22)) != kStripH || bits != 32 ||
        le32(bmp, 30) != 0 || bmp.size() != 54 + imageSize) {
        std::cerr << "BMP header: size " << le32(bmp, 2) << " (file " << bmp.size() << "), offset "
                  << le32(bmp, 10) << ", " << int(le32(bmp, 18)) << "x" << int(le32(bmp, 22))
                  << " at " << bits << " bits; expected " << width << "x" << kStripH
                  << " at 32 bits in " << 54 + imageSize << " bytes\n";
        return 1;
    }
    const int sx = kPanelW / 2 - w / 2;
    // The player stands at position p of 0..n (n is the end, showing the last frame);
    // each step first rewinds from the end, then moves one frame.
    int pos = p;
    int failures = 0;
    double worstMean = 0;
    for (int band = 0; band < n; ++band) {
        if (pos == n) {
            pos = 0;
        }
        ++pos;
        const int frame = std::min(pos, n - 1);
        const Image panel = panelView(frames, frame, pw, ph, top);
        long sum = 0;
        int mismatches = 0;
        std::vector<uint32_t> got(std::size_t(w) * kStripH);
        for (int y = 0; y < kStripH; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t c = fixtures::bmpPixel(bmp, band * w + x, y) & 0xFFFFFF;
                got[std::size_t(y) * w + x] = 0xFF000000u | c;
                const int px = sx + x;
                const uint32_t want = (px >= 0 && px < kPanelW) ? panel.at(px, y) : c;
                const int d = channelDiff(c, want);
                sum += d;
                mismatches += d != 0;
            }
        }
        const double mean = double(sum) / (double(w) * kStripH);
        worstMean = std::max(worstMean, mean);
        bool bad = tolerance == 0 ? mismatches > 0 : mean > tolerance;
        int shown = frame;
        if (tolerance != 0 && w > 0) {
            shown = fixtures::identifyColumn(got.data(), w, w / 2, top, ph);
            bad = bad || shown != frame;
        }
        if (bad && failures++ < 10) {
            std::cerr << "band " << band << ": expected frame " << frame << ", shows " << shown
                      << ", " << mismatches << " pixels differ, mean difference " << mean << "\n";
        }
    }
    std::cout << "bands " << n << ", width " << w << ", worst band mean difference " << worstMean
              << "\n";
    return failures == 0 ? 0 : 1;
}

int cmdShows(char** argv) {
    const Image shot = readPpm(argv[0]);
    const int x0 = std::stoi(argv[1]), y0 = std::stoi(argv[2]);
    const std::string bmp = readFile(argv[3]);
    if (bmp.size() < 54) {
        std::cerr << "not a BMP file\n";
        return 1;
    }
    const int bw = int(le32(bmp, 18)), bh = int(le32(bmp, 22));
    const int w = std::min(bw, 300), h = std::min(bh, 230);
    for (int dy = 0; dy <= 3; ++dy) {
        for (int dx = 0; dx <= 3; ++dx) {
            int differ = 0;
            for (int y = 0; y < h && differ == 0; ++y) {
                for (int x = 0; x < w; ++x) {
                    const uint32_t c = fixtures::bmpPixel(bmp, x, y) & 0xFFFFFF;
                    const int sx = x0 + dx + x, sy = y0 + dy + y;
                    if (sx >= shot.w || sy >= shot.h || (shot.at(sx, sy) & 0xFFFFFF) != c) {
                        ++differ;
                        break;
                    }
                }
            }
            if (differ == 0) {
                std::cout << "shown at offset " << dx << "," << dy << "\n";
                return 0;
            }
        }
    }
    std::cerr << "the screen does not show the result's top-left " << w << "x" << h << "\n";
    return 1;
}

int cmdFrame(char** argv) {
    const Image shot = readPpm(argv[0]);
    const int x0 = std::stoi(argv[1]), y0 = std::stoi(argv[2]);
    const int top = std::stoi(argv[3]), height = std::stoi(argv[4]);
    if (x0 < 0 || y0 < 0 || x0 + kPanelW > shot.w || y0 + kPanelH > shot.h) {
        std::cout << -1 << "\n";
        return 0;
    }
    // Three columns across the picture must agree.
    int found = -2;
    for (int x : {40, 160, 280}) {
        const int k = fixtures::identifyColumn(shot.px.data() + std::size_t(y0) * shot.w + x0,
                                               shot.w, x, top, height);
        found = (found == -2 || found == k) ? k : -1;
    }
    std::cout << found << "\n";
    return 0;
}

int cmdTaken(char** argv) {
    const std::string bmp = readFile(argv[0]);
    const int w = std::stoi(argv[1]);
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M' || w <= 0) {
        std::cerr << "not a BMP file, or no width\n";
        return 1;
    }
    const int width = int(le32(bmp, 18));
    const int height = int(le32(bmp, 22));
    if (bmp.size() != 54 + std::size_t(width) * height * 4) {
        std::cerr << "the BMP is cut short\n";
        return 1;
    }
    int taken = 0;
    bool whiteSeen = false;
    for (int band = 0; band * w < width; ++band) {
        bool white = true;
        for (int x = band * w; x < std::min(width, band * w + w) && white; ++x) {
            for (int y = 0; y < height && white; ++y) {
                white = (fixtures::bmpPixel(bmp, x, y) & 0xFFFFFF) == 0xFFFFFF;
            }
        }
        if (!white && whiteSeen) {
            std::cerr << "band " << band << " holds a strip after a white one\n";
            return 1;
        }
        whiteSeen = whiteSeen || white;
        taken += white ? 0 : 1;
    }
    std::cout << taken << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string cmd = argc > 1 ? argv[1] : "";
        if (cmd == "video" && argc >= 6) {
            fixtures::VideoRecipe recipe;
            recipe.name = argv[2];
            recipe.width = std::stoi(argv[3]);
            recipe.height = std::stoi(argv[4]);
            recipe.frames = std::stoi(argv[5]);
            recipe.outputArgs.assign(argv + 6, argv + argc);
            std::cout << fixtures::makeVideo(recipe) << "\n";
            return 0;
        }
        if (cmd == "sizes" && argc == 2) {
            std::cout << kPanelW << " " << kPanelH << " " << kStripH << "\n";
            return 0;
        }
        if (cmd == "pixel" && argc == 5) {
            const Image shot = readPpm(argv[2]);
            const int x = std::stoi(argv[3]), y = std::stoi(argv[4]);
            if (x < 0 || y < 0 || x >= shot.w || y >= shot.h) {
                std::cout << "outside\n";
                return 0;
            }
            std::printf("%06X\n", shot.at(x, y) & 0xFFFFFF);
            return 0;
        }
        if (cmd == "frame" && argc == 7) {
            return cmdFrame(argv + 2);
        }
        if (cmd == "enlarge" && argc == 9) {
            const Image shot = readPpm(argv[2]);
            const int x0 = std::stoi(argv[3]), y0 = std::stoi(argv[4]);
            const int w = std::stoi(argv[5]), h = std::stoi(argv[6]), f = std::stoi(argv[7]);
            Image out;
            out.w = w * f;
            out.h = h * f;
            out.px.resize(std::size_t(out.w) * out.h);
            for (int y = 0; y < out.h; ++y) {
                for (int x = 0; x < out.w; ++x) {
                    const int sx = std::clamp(x0 + x / f, 0, shot.w - 1);
                    const int sy = std::clamp(y0 + y / f, 0, shot.h - 1);
                    out.px[std::size_t(y) * out.w + x] = shot.at(sx, sy);
                }
            }
            writePpm(argv[8], out);
            return 0;
        }
        if (cmd == "shows" && argc == 6) {
            return cmdShows(argv + 2);
        }
        if (cmd == "strips" && argc == 11) {
            return cmdStrips(argv + 2);
        }
        if (cmd == "taken" && argc == 4) {
            return cmdTaken(argv + 2);
        }
        std::cerr << "usage: see the head of e2e_tool.cpp\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "e2e_tool: " << e.what() << "\n";
        return 1;
    }
}
