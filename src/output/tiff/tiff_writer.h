// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing a result as a tiled TIFF file while it is taken, for lumirack-scan: the
// image goes in one column of tiles at a time, and memory holds that column and
// one of each reduced level, however long the result. The file holds the image
// (8-bit RGB, or a deep result's 16-bit RGB or grey; tiles of 256 x 256, Deflate
// with the horizontal predictor) and after
// it a pyramid of reduced-resolution pages, each half the size of the one before,
// down to the first that is narrower than 1024 columns, so that viewers that read
// pyramids show a huge result at once. A reduced pixel is the mean of the 2 x 2
// pixels below it, rounded to the nearest (halves up); a level of odd size is
// halved rounding up, its last column or row the mean of the pixels there are.
// A file that could pass 4 GiB is written as BigTIFF.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/fs/file_group.h"
#include "base/fs/replace_file.h"
#include "slitscan/result_image.h"

namespace lumirack::scan {

constexpr int32_t kTiffTileSize = 256;
// The pyramid stops at the first level narrower than this.
constexpr int64_t kTiffPyramidWidth = 1024;

// Whether a TIFF file can hold an image of this size (each side 1 .. 2^32 - 1).
bool tiffCanHold(int64_t width, int64_t height);

// Whether the file for an image of this size (with that many deep channels, 0 for
// 8-bit RGB), pyramid included, is planned as BigTIFF: whether it could pass 4 GiB
// even if nothing compressed.
bool tiffNeedsBigTiff(int64_t width, int64_t height, int32_t deepChannels = 0);

// Throws EWriteError for a size tiffCanHold() refuses.
void checkTiffCanHold(int64_t width, int64_t height);

class TiffWriter {
public:
    // Opens the file as FileReplacement does (a failed or unfinished file leaves an
    // earlier one as it was), of 8-bit RGB, or for `deepChannels` 16-bit samples, RGB
    // (3) or grey (1), handed in as a deep band. Throws what checkTiffCanHold() and
    // FileReplacement throw.
    TiffWriter(const std::string& path, int64_t width, int32_t height, int32_t deepChannels = 0);
    TiffWriter(const TiffWriter&) = delete;
    TiffWriter& operator=(const TiffWriter&) = delete;
    // Without finish(), the file is dropped.
    ~TiffWriter();

    int64_t width() const;
    int32_t height() const;

    // The columns bandLeft() .. bandLeft() + kTiffTileSize - 1 of the image, to be
    // drawn in; all white when handed out. Columns past the image's width are not
    // written.
    ResultImage& band();
    int64_t bandLeft() const;
    // Whether every column has been handed in.
    bool done() const;
    // The band is complete: it is compressed and written, and so is every reduced
    // level's column of tiles that it completes. Throws EWriteError "Stream write
    // error" when the file cannot be written.
    void nextBand();
    // The same for a band whose tiles of the image are at hand compressed as this
    // writer compresses them (predictor, then Deflate), one a row of tiles, top
    // first: they go to the file as they are. The band's pixels must be drawn all
    // the same, for the reduced pages.
    void nextBand(std::vector<std::vector<uint8_t>> packedTiles);
    // Writes the columns not handed in (white) and the directories, and puts the
    // file in place. Throws EWriteError, or EFCreateError when the file cannot be
    // put in place.
    void finish();
    // The same, but the complete file joins `group`, to be put in place with the
    // group's other files; the writer may go before the group's commit().
    void finish(ReplaceGroup& group);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes a whole image as TiffWriter does. Throws EWriteError for an empty image.
void saveTiff(const ResultImage& image, const std::string& path);
// The same, the file complete in `group` to be put in place with its others.
void addTiff(ReplaceGroup& group, const ResultImage& image, const std::string& path);

}  // namespace lumirack::scan
