// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An image made in memory during the run and written once it is over: for PNG,
// whose one compressed stream wants the rows in order, for a BMP that bands (the
// sound, the time scale) are drawn over, and for a device or FIFO, which takes its
// file only once every other file of the group is complete.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "output/image_output.h"
#include "output/output_format.h"
#include "slitscan/result_image.h"
#include "slitscan/strip_image_sink.h"

namespace lumirack::scan {

class ImageInMemory : public ImageOutput {
public:
    // What is drawn over the finished image before it is written (the bands
    // beside the strips).
    using Drawing = std::function<void(ResultImage&, const StripRecord&)>;

    // The image of `cut` (its band's room included, white) to `path` in `format`
    // (BMP or PNG); `drawOver` may be empty.
    ImageInMemory(std::string path, const StripCut& cut, ImageFormat format, Drawing drawOver);

    // Throws EOutOfResources when the image cannot be had.
    void begin(int64_t strips) override { sink_.begin(strips); }
    void take(int64_t index, const PictureView& picture) override { sink_.take(index, picture); }
    // The image, the run's record kept in it and `drawOver` drawn, joins the group
    // as addImage() adds it.
    void finish(ReplaceGroup& group, const StripRecord& record) override;

private:
    std::string path_;
    ImageFormat format_;
    Drawing drawOver_;
    StripImageSink sink_;
    std::unique_ptr<ResultImage> image_;
};

}  // namespace lumirack::scan
