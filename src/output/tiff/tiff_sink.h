// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A run's strips to a TIFF file as they arrive, column by column.

#include <cstdint>
#include <memory>
#include <string>

#include "base/fs/file_group.h"
#include "output/image_output.h"
#include "output/tiff/tiff_writer.h"
#include "slitscan/strip_cut.h"

namespace lumirack::scan {

// The result of a cut of vertical slits (a file with no room for a scale) to a
// TIFF file at `path`: strip i fills columns i * w .. of the result. begin()
// refuses a result that TIFF cannot hold (and an empty one) before any file is
// made; the columns of strips that a stopped run did not take stay white. The file
// joins a group in finish().
class TiffSink : public ImageOutput {
public:
    TiffSink(std::string path, const StripCut& cut);
    ~TiffSink() override;

    void begin(int64_t strips) override;
    void take(int64_t index, const PictureView& picture) override;
    // As TiffWriter's finish(group).
    void finish(ReplaceGroup& group, const StripRecord& record) override;

private:
    std::string path_;
    StripCut cut_;
    std::unique_ptr<TiffWriter> writer_;
    int64_t strips_ = 0;  // as planned: a moving slit's path spans them
};

}  // namespace lumirack::scan
