// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The image formats lumirack-scan writes: which one an output gets, the extension
// it names outputs with, and the writer of each. A new format is added here alone.

#include <string>

#include "capture/result_image.h"

namespace lumirack::scan {

enum class ImageFormat { Bmp, Png };

// The format of an output: PNG when asked for (`png`) or when `name` ends in .png
// in any case; otherwise BMP.
ImageFormat formatFor(const std::string& name, bool png);
// The format of every output of a batch, whose names come from the format.
ImageFormat batchFormat(bool png);
// ".bmp", ".png".
std::string extensionOf(ImageFormat format);

// Writes the image to `path` in that format, as replaceFile() puts files in place.
void saveImage(const ResultImage& image, const std::string& path, ImageFormat format);

}  // namespace lumirack::scan
