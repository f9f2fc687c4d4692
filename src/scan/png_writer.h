// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing the result image as PNG, for lumirack-scan.

#include <string>

#include "capture/result_image.h"

namespace lumirack::scan {

// Writes the image to `path` as a PNG file, as replaceFile() puts files in place,
// so that a failed save leaves an earlier file as it was. Throws EWriteError for an
// empty image (PNG cannot hold one) before anything is touched; otherwise what
// replaceFile() throws.
void savePng(const ResultImage& image, const std::string& path);

}  // namespace lumirack::scan
