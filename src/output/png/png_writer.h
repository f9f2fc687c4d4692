// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing the result image as PNG, for lumirack-scan.

#include <cstdint>
#include <string>

#include "slitscan/result_image.h"

namespace lumirack::scan {

// The most columns and rows a PNG file may have here: the readers built on libpng
// refuse more.
constexpr int64_t kPngMaxSide = 1'000'000;

// The keyword of the tEXt chunk that says an image has bands drawn beside its
// strips (the sound, a time scale): a join must not take such a file for strips
// alone.
inline constexpr char kPngBandsKeyword[] = "lumirack-scan bands";

// Throws EWriteError for an empty image, which PNG cannot hold.
void checkPngCanHold(const ResultImage& image);

// Writes the file's bytes to an open descriptor, for a caller that puts the file in
// place itself. Throws as checkPngCanHold() does, and EWriteError when a write fails.
void writePng(int fd, const ResultImage& image);

// Writes the image to `path` as a PNG file, as replaceFile() puts files in place,
// so that a failed save leaves an earlier file as it was. Throws EWriteError for an
// empty image (PNG cannot hold one) before anything is touched; otherwise what
// replaceFile() throws.
void savePng(const ResultImage& image, const std::string& path);

}  // namespace lumirack::scan
