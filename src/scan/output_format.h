// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The image formats lumirack-scan writes: which one an output gets, the extension
// it names outputs with, and the writer of each. A new format is added here alone.

#include <string>

#include "capture/result_image.h"
#include "common/replace_file.h"

namespace lumirack::scan {

enum class ImageFormat { Bmp, Png };

// The format of an output: PNG when asked for (`png`) or when `name` ends in .png
// in any case; otherwise BMP.
ImageFormat formatFor(const std::string& name, bool png);
// The format of every output of a batch, whose names come from the format.
ImageFormat batchFormat(bool png);
// ".bmp", ".png".
std::string extensionOf(ImageFormat format);

// Adds the image's file in that format to a group of files put in place together.
// Throws EWriteError before anything is touched when the format cannot hold the
// image. The image must stay until the group is committed.
void addImage(ReplaceGroup& group, const ResultImage& image, const std::string& path,
              ImageFormat format);

}  // namespace lumirack::scan
