// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The image formats lumirack-scan writes: which one an output gets, the extension
// it names outputs with, what each can hold, and the writer of each. A new format
// is added here alone.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/fs/file_group.h"
#include "output/image_output.h"
#include "slitscan/result_image.h"
#include "slitscan/strip_cut.h"

namespace lumirack::scan {

// PNG is made in memory and written once the run is over; TIFF is written as the
// strips arrive, and so is BMP where it can be (see imageOutputs()).
enum class ImageFormat { Bmp, Png, Tiff };

// The format of an output: PNG when asked for (`png`) or when `name` ends in .png,
// TIFF when asked for (`tiff`) or when it ends in .tif or .tiff, in any case;
// otherwise BMP. Asking for both is the caller's usage error.
ImageFormat formatFor(const std::string& name, bool png, bool tiff);
// The format of every output of a batch, whose names come from the format.
ImageFormat batchFormat(bool png, bool tiff);
// ".bmp", ".png", ".tif".
std::string extensionOf(ImageFormat format);
// What a format written column by column as the strips arrive (TIFF) cannot take:
// rows stacked down the image, and a scale drawn over the finished image. The one
// rule both the command line and the choice of output keep to.
enum class StreamRefusal { None, Rows, TimeScale };
StreamRefusal cannotStream(ImageFormat format, SlitAxis axis, bool timeScale);

// Where one image of a run goes, and the cut it is made of.
struct ImageTarget {
    std::string path;
    StripCut cut;
};

// The outputs of a run's images, one per target in their order: TIFF written as
// the strips arrive; BMP too, unless something is drawn over the finished image or
// a target is a device or FIFO (which is written only once every other file of the
// group is complete, and so cannot be written during the run); the rest made in
// memory and written at the end, `drawOver` (which may be empty) drawn first.
// Throws EConvertError when the format cannot take the cuts (see cannotStream()).
std::vector<std::unique_ptr<ImageOutput>> imageOutputs(
    ImageFormat format, const std::vector<ImageTarget>& targets,
    const std::function<void(ResultImage&, const StripRecord&)>& drawOver);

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
