// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing a run's strips to a BMP file as they arrive, for lumirack-scan: the file
// is the one writeBmp() makes of the finished image, byte for byte, but memory
// holds only a band of a few strips, however long the result. Strips go to their
// place in the file a band at a time: for vertical slits one write per row of the
// band, for horizontal ones the band's rows at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/fs/file_group.h"
#include "output/image_output.h"
#include "slitscan/strip_cut.h"

namespace lumirack::scan {

// The band's size: enough that the writes are few and long, small beside the result.
constexpr std::size_t kBmpBandBytes = std::size_t(4) << 20;
// How much of the file is finished before the disk is started on it: a start costs
// a system call for every row of the image, and what is left goes at the final
// flush, which then waits for it.
constexpr std::size_t kBmpSendBytes = std::size_t(32) << 20;

// The image a StripImageSink makes of the same cut (`band`'s room included, white),
// written to `path`. begin() refuses a result that BMP cannot hold before any file
// is made, then makes the file and reserves its whole size where the file system
// can, so that a full disk fails before the first step; the strips that a stopped
// run did not take stay white. The file is in place only after finish().
class BmpSink : public ImageOutput {
public:
    // `bandBytes`: the memory a band may take; a band holds at least one strip.
    // `sendBytes`: how much of the file is finished, at least, when the disk is
    // started on it.
    BmpSink(std::string path, const StripCut& cut, std::size_t bandBytes = kBmpBandBytes,
            std::size_t sendBytes = kBmpSendBytes);
    BmpSink(const BmpSink&) = delete;
    BmpSink& operator=(const BmpSink&) = delete;
    // Without finish(), the file is dropped and an earlier one stays as it was.
    ~BmpSink() override;

    // Throws EWriteError when BMP cannot hold the result or the file cannot be
    // written or reserved ("Stream write error"), EFCreateError when it cannot be
    // made, EOutOfResources when the band cannot be had.
    void begin(int64_t strips) override;
    // Throws EWriteError "Stream write error" when a full band cannot be written.
    void take(int64_t index, const PictureView& picture) override;
    // After begin(): writes the last band and the strips not taken, and puts the
    // file in place, or leaves it complete in `group` to be put in place with the
    // group's other files. Throws EWriteError, or EFCreateError when the file cannot
    // be put in place.
    void finish();
    void finish(ReplaceGroup& group);
    void finish(ReplaceGroup& group, const StripRecord& record) override;

private:
    struct Impl;
    std::string path_;
    StripCut cut_;
    std::size_t bandBytes_;
    std::size_t sendBytes_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumirack::scan
