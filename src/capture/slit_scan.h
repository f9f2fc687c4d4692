#pragma once
// One slit-scan run: step the player frame by frame and, after every step, copy the
// strip around the centre column of what is on show into the next band of a new
// result image.

#include <cstdint>
#include <functional>
#include <memory>

#include "capture/result_image.h"

namespace lumirack {

class Player;

// The picture the strips are read from, as it is right after a step.
struct StripPicture {
    int width = 0;
    int height = 0;
    const uint32_t* pixels = nullptr;  // rows of `width` pixels
};

struct CaptureOptions {
    int32_t width = 10;         // the slit width w
    int32_t stripHeight = 237;  // h: rows 0 .. h - 1 of the picture are copied
    // The picture's width, read once at the start (sx depends on it).
    int32_t sourceWidth = 320;
    // Reads the picture after each step.
    std::function<StripPicture()> picture;
    // Told the result's width (w x n) before the result is made.
    std::function<void(int32_t)> resultWidthChanged;
    // Told after each strip: strips done, strips in all.
    std::function<void(int32_t, int32_t)> progress;
};

// The first column of the strip: (sourceWidth div 2) - (w div 2), truncating.
int32_t sourceColumn(int32_t sourceWidth, int32_t w);

// Throws EConvertError for a negative width and EMCIDeviceError "No MCI device
// open" when nothing is open (the step count is 1 by then); EOutOfResources when the
// result cannot be made, before any step.
std::unique_ptr<ResultImage> runCapture(Player& player, const CaptureOptions& options);

// Copies the w x h rectangle at (sx, 0) of the picture to (x, 0) of the result; the
// parts outside the picture stay as they are (white).
void copyStrip(const StripPicture& picture, int32_t sx, int32_t w, int32_t h, ResultImage& result,
               int64_t x);

// Whether a result of that many bytes may be had here (it must fit in memory that
// is free now: an over-committed allocation would only fail later, when touched).
bool memoryAvailableFor(std::size_t bytes);

}  // namespace lumirack
