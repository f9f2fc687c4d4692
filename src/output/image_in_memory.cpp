// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/image_in_memory.h"

namespace lumirack::scan {

ImageInMemory::ImageInMemory(std::string path, const StripCut& cut, ImageFormat format,
                             Drawing drawOver)
    : path_(std::move(path)), format_(format), drawOver_(std::move(drawOver)), sink_(cut) {}

// The sink's image is kept in a member, not a local, because the output must stay until the
// group's commit(); it is marked only when something was drawn, so writeBmp() puts kBmpBandsMark
// in its header and a join refuses it.
void ImageInMemory::finish(ReplaceGroup& group, const StripRecord& record) {
    image_ = sink_.result();
    image_->record() = record;
    if (drawOver_) {
        drawOver_(*image_, record);
        image_->markBands();
    }
    addImage(group, *image_, path_, format_);
}

}  // namespace lumirack::scan
