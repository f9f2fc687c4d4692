// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Converting only some squares of a picture at full size, for a caller that reads a
// few pixels scattered over a wide stretch of columns (a line at an angle): each
// square cut from the picture's planes on the converter's block boundaries, with a
// margin where the converter filters chroma across them, so that every pixel is the
// one the whole picture converted gives it. The view holds the stretch's columns;
// only the squares' pixels in it are converted.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "base/picture.h"
#include "base/threads/ordered_workers.h"
#include "video/picture/conversion.h"
#include "video/picture/deep_conversion.h"

namespace lumirack::engine {

class TileConversion {
public:
    // To 32-bit pixels, or (`deep`) to 16 bits a sample as DeepConversion does.
    explicit TileConversion(bool deep) : deep_(deep) {}

    // Upright columns from .. to - 1 of a picture standing as decoded (turned by
    // nothing), the pixels of `tiles` converted (`channels` samples a pixel when
    // deep). Empty when the picture cannot be cut into rows: the caller converts
    // the whole columns then.
    PictureView convert(const Planes& planes, int from, int to,
                        const std::vector<PictureTile>& tiles, int channels);

private:
    // Squares side by side, converted together: `columns` across and `rows` down
    // from `tile`.
    struct Run {
        PictureTile tile;
        int columns = 1;
        int rows = 1;
    };
    // The tiles as runs across the picture (`across`) or down it.
    static std::vector<Run> runsOf(const std::vector<PictureTile>& tiles, bool across);
    // How many pixels converting the run takes, margins included.
    long pixelsOf(const Planes& planes, const Run& run, int channels) const;
    long pixelsOf(const Planes& planes, const std::vector<Run>& runs, int channels) const;
    // The format the squares are converted to (deep_conversion.h).
    int outputOf(const Planes& planes, int channels) const;

    // A converter for each size of square converted (those at the picture's edges
    // are smaller), so that none is made anew from square to square; one set for
    // each thread that converts.
    using Size = std::tuple<int, int, int, int>;
    struct Converters {
        std::map<Size, DeepConversion> eight;
        std::map<Size, DeepConversion> deep;
    };
    // Runs first .. last - 1 converted where they lie in the view.
    bool convertRuns(const Planes& planes, int from, int to, const std::vector<Run>& runs,
                     std::size_t first, std::size_t last, Converters& own, int channels);
    // The run's squares converted where they lie in the view.
    bool convertTiles(const Planes& planes, int from, int to, const Run& run, Converters& own,
                      int channels);

    bool deep_;
    // The second set for the thread that converts some of the deep runs, kept
    // from picture to picture (one started for every picture took longer to start
    // than its half of the work).
    Converters converters_[2];
    struct Half {
        std::function<bool()> convert;
        bool converted = false;
    };
    std::unique_ptr<scan::OrderedWorkers<Half>> second_;
    std::vector<uint32_t> pixels_;
    std::vector<uint16_t> samples_;
    PictureView view_;
};

}  // namespace lumirack::engine
