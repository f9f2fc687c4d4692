// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Time displacement: a video whose every row (or column) shows another moment.
// Output picture t takes line l (a row, or a column) from input picture
// t - round(l * D / (L - 1)) of L lines, D being the depth in pictures; before the
// first picture, the first. Reversed, the last line is now and the first D
// pictures ago. Of the last D + 1 pictures, only the lines still to be shown are
// kept: a picture's lines d pictures ago are shown once, d pictures after it came,
// so that about half of those pictures are kept in all.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/picture.h"

namespace lumirack {

struct Displacement {
    int32_t depth = 0;     // D: how many pictures ago the far line is
    bool columns = false;  // columns are displaced, not rows
    bool reverse = false;  // the far line is now, the near one D pictures ago

    // How many pictures ago line `line` of `lines` is shown.
    int32_t delayOf(int32_t line, int32_t lines) const;
};

// How many pictures a run of `pictures` pictures keeps at a depth: the current one
// and those up to `depth` before it, never more than the run has.
int64_t picturesKept(int32_t depth, int64_t pictures);

// The bytes the kept lines of pictures of width x height take at most, keeping
// `kept` pictures (see picturesKept()).
int64_t bytesKept(const Displacement& displacement, int32_t width, int32_t height, int64_t kept);

class DisplacementRing {
public:
    // For pictures of width x height, keeping `kept` of them (see picturesKept()).
    // Throws EOutOfResources when the memory cannot be had.
    DisplacementRing(const Displacement& displacement, int32_t width, int32_t height, int64_t kept);

    // Takes the next input picture (of the ring's size, else it counts as black).
    void add(const PictureView& picture);
    // Composes the output picture of the last one added into `out`, rows `stride`
    // pixels apart.
    void compose(uint32_t* out, std::ptrdiff_t stride) const;

private:
    // A stretch of lines that come from the same picture.
    struct Run {
        int32_t first = 0;
        int32_t count = 0;
        int32_t delay = 0;
    };
    // A run's lines of one picture, as they lie in it (rows, or columns row by row),
    // three bytes a pixel: the alpha byte of every kept picture is opaque, and
    // leaving it out keeps a quarter less (at 1080p and a depth of 60, 61 MiB).
    using Lines = std::vector<uint8_t>;
    const Lines& lines(std::size_t run, int32_t delay) const;
    std::size_t lineBytes(const Run& run) const;

    int32_t width_;
    int32_t height_;
    bool columns_;
    std::vector<Run> runs_;
    // For each picture kept, the lines of each run it is still to show.
    std::vector<std::vector<Lines>> kept_;
    int64_t added_ = 0;
};

}  // namespace lumirack
