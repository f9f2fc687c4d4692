// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The image formats lumirack-scan writes: which one an output gets, the extension
// it names outputs with, what each can hold, and the writer of each. A new format
// is added here alone.

#include <cstdint>
#include <string>

#include "base/fs/file_group.h"
#include "slitscan/result_image.h"

namespace lumirack::scan {

// PNG is made in memory and written once the run is over; TIFF is written as the
// strips arrive, and so is BMP where nothing is drawn over the finished image (see
// streamedRun()).
enum class ImageFormat { Bmp, Png, Tiff };

// The format of an output: PNG when asked for (`png`) or when `name` ends in .png,
// TIFF when asked for (`tiff`) or when it ends in .tif or .tiff, in any case;
// otherwise BMP. Asking for both is the caller's usage error.
ImageFormat formatFor(const std::string& name, bool png, bool tiff);
// The format of every output of a batch, whose names come from the format.
ImageFormat batchFormat(bool png, bool tiff);
// ".bmp", ".png", ".tif".
std::string extensionOf(ImageFormat format);
// Whether the format's file is only ever written during the run, by a sink of its
// own, so that what must be drawn over the finished image is not to be had in it.
bool onlyStreamed(ImageFormat format);
// Whether a run's file in this format is written as the strips arrive rather than
// from the finished image: always for an onlyStreamed() format, and for BMP unless
// a time scale is drawn over the image.
bool streamedRun(ImageFormat format, bool timeScale);

// Throws EWriteError when the format cannot hold a result of this size: the
// message gives the size, the format's limit and the output that can hold it. For
// the run to refuse it before its first step.
void checkOutputCanHold(ImageFormat format, int64_t width, int64_t height);

// Adds the image's file in that format to a group of files put in place together.
// Throws EWriteError before anything is touched when the format cannot hold the
// image. The image must stay until the group is committed.
void addImage(ReplaceGroup& group, const ResultImage& image, const std::string& path,
              ImageFormat format);

}  // namespace lumirack::scan
