// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small test videos whose every frame says which frame it is.
//
// Frame k is drawn as 12 horizontal bands, band b bright when bit b of k is set and
// dark otherwise, with gentle colour ramps over them. Any column of a frame thus
// tells the frame number, even after lossy coding and scaling, and a lossless
// fixture can be checked pixel for pixel against framePixel().

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fixtures {

constexpr int kBands = 12;

struct VideoRecipe {
    std::string name;  // names the file in the fixture folder; the extension picks the container
    int width = 320;
    int height = 240;
    int frames = 30;
    std::string rate = "25";
    // Encoder options, e.g. {"-c:v", "ffv1"}.
    std::vector<std::string> outputArgs;
    // Filters applied before encoding (e.g. dropping frames), or empty.
    std::string filter;
    // Each frame one colour, frameColour(k), instead of the bands: every row and
    // every column of it then tells which frame it is.
    bool flat = false;
};

// The folder that holds fixtures and test outputs.
std::string dir();
// A fresh path in that folder for a test's own output.
std::string tempPath(const std::string& stem);

// Makes the video once (cached across test runs by the whole recipe, the file name
// carrying a key of it) and returns its path.
std::string makeVideo(const VideoRecipe& recipe);

// Where a file made from `key` is cached: `name` with a key of all parts added
// before its extension.
std::string cachedPath(const std::string& name, const std::vector<std::string>& key);
// Writes bytes to a file in the fixture folder and returns its path.
std::string writeFile(const std::string& name, const std::string& bytes);

// Runs a shell command line; returns its exit status.
int run(const std::string& command);
// Quotes one argument for the shell.
std::string quote(const std::string& arg);

// The colour (0xFFRRGGBB) of pixel (x, y) of frame k of a w x h fixture.
uint32_t framePixel(int k, int x, int y, int w, int h);

// The colour (0xFFRRGGBB) of every pixel of frame k of a flat fixture: k's bits
// two by two as the levels of red, green and blue, 64 colours in all, any two apart
// by at least 60 in some channel.
uint32_t frameColour(int k);
// The frame k (0 .. 63) whose colour a pixel shows, each channel within `tolerance`;
// -1 when none does.
int identifyColour(uint32_t pixel, int tolerance = 0);

// Reads the frame number from column x of an image whose video picture occupies
// rows top .. top + height - 1. Returns -1 when the column shows no fixture frame.
int identifyColumn(const uint32_t* pixels, int stride, int x, int top, int height);
// The frame number told by the middles of a fixture frame's bands, where
// `bandMiddle(band)` is the pixel at the middle of each band: bright ones are the
// number's one bits, dark ones its zeros. -1 when one is neither (no fixture frame).
int identifyBands(const std::function<uint32_t(int band)>& bandMiddle);

}  // namespace fixtures
