// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a run's strips come from in the picture, and what they make: the one place
// that says how large a result is and whether a strip lies in a picture, so that
// every sink and every check agrees with the others.

#include <cstdint>
#include <memory>
#include <optional>

namespace lumirack {

class StripLine;

enum class SlitAxis {
    Columns,  // a vertical slit: w columns from `position`
    Rows,     // a horizontal slit: w rows from `position`
};

// How a strip's w columns (rows) make the result: copied as they are, or folded
// into one column (row) per strip, channel by channel (red, green, blue).
enum class StripFold {
    None,
    Mean,  // rounded to the nearest value
    Max,
    Min,
};

// A result's size in pixels, before it is known to fit any format or memory.
struct ImageExtent {
    int64_t width = 0;
    int64_t height = 0;
};

struct StripCut {
    SlitAxis axis = SlitAxis::Columns;
    int32_t position = 0;  // the strip's first column or row in the picture
    int32_t width = 10;    // w: columns or rows per strip
    // The strip's extent across the time axis: the rows 0 .. across - 1 of each
    // column strip, the columns 0 .. across - 1 of each row strip.
    int32_t across = 0;
    int32_t band = 0;  // room beside the time axis, in pixels
    StripFold fold = StripFold::None;
    // A moving slit: the position at the last strip, from `position` at the first,
    // the strips between moved linearly and rounded to the nearest pixel.
    std::optional<int32_t> endPosition{};
    // A line through the picture instead of a slit: one column a strip, `across` its
    // samples, `width` its thickness (folded by `fold`, never None). Shared by the
    // cut's copies, which cut the same line.
    std::shared_ptr<const StripLine> line{};
    // A deep result: 16-bit samples, this many a pixel (3: red, green, blue; 1:
    // grey), cut from the decoded picture at 16 bits; 0 for 32-bit pixels.
    int32_t deepChannels = 0;

    // The pixels a strip takes along the time axis: w, or 1 when folded (none for a
    // strip of no width, folded or not).
    int32_t step() const;

    // The result of `strips` strips: step() x strips along the time axis (left to right
    // for columns, top to bottom for rows), across + band beside it. A negative
    // width or extent counts as none.
    ImageExtent extent(int64_t strips) const;

    // Whether the strip (at least one column or row, even at width 0) lies in a
    // picture of that size. Throws EConvertError, naming the picture's columns or
    // rows, when it does not.
    void checkFits(int32_t pictureWidth, int32_t pictureHeight) const;

    // The slit's position at strip `index` of `strips`.
    int32_t positionAt(int64_t index, int64_t strips) const;
    // The cut of that one strip: the slit standing where it is then.
    StripCut at(int64_t index, int64_t strips) const;
    // The lowest and highest position the slit takes during a run.
    int32_t lowest() const;
    int32_t highest() const;

private:
    void checkPositionFits(int32_t p, int32_t size, bool columns) const;
};

}  // namespace lumirack
