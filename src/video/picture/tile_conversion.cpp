// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/picture/tile_conversion.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace lumirack::engine {

int TileConversion::outputOf(const Planes& planes, int channels) const {
    return deep_ ? deepOutputOf(planes.format, channels) : eightOutputOf(planes.format);
}

PictureView TileConversion::convert(const Planes& planes, int from, int to,
                                    const std::vector<PictureTile>& tiles, int channels) {
    const int width = to - from;
    if (width <= 0 || planes.height <= 0) {
        return {};
    }
    view_ = PictureView{width, planes.height, nullptr, from};
    const std::size_t count = std::size_t(width) * std::size_t(planes.height);
    if (deep_) {
        samples_.resize(count * std::size_t(channels));
        view_.samples = samples_.data();
        view_.channels = channels;
    } else {
        pixels_.resize(count);
        view_.pixels = pixels_.data();
    }
    // Squares side by side converted together: fewer calls, and the margins of
    // their shared sides left out. A line mostly across the picture passes rows of
    // squares, one mostly down it columns of them: whichever way converts fewer
    // pixels, margins included.
    std::vector<Run> across = runsOf(tiles, true);
    std::vector<Run> down = runsOf(tiles, false);
    const std::vector<Run>& runs =
        pixelsOf(planes, across, channels) <= pixelsOf(planes, down, channels) ? across : down;
    const bool heavy = deep_ || outputOf(planes, channels) != AV_PIX_FMT_BGRA;
    if (!heavy || runs.size() < 2) {
        return convertRuns(planes, from, to, runs, 0, runs.size(), converters_[0], channels)
                   ? view_
                   : PictureView{};
    }
    // The deep conversion's chroma filter makes its squares several times the 8-bit
    // ones' work (also at 8 bits, for a source of more than 8 bits, whose 8-bit
    // squares are its 16-bit ones rounded), more than the rest of a line's picture
    // together: a second thread
    // converts the later runs meanwhile, about half the pixels. The runs' squares
    // are apart, and so is what each writes into the view.
    const long total = pixelsOf(planes, runs, channels);
    long before = 0;
    std::size_t split = 0;
    while (split + 1 < runs.size() && 2 * before < total) {
        before += pixelsOf(planes, runs[split], channels);
        ++split;
    }
    split = std::max<std::size_t>(split, 1);
    if (!second_) {
        second_ = std::make_unique<scan::OrderedWorkers<Half>>(
            std::vector<scan::OrderedWorkers<Half>::Worker>{
                [](Half& h) { h.converted = h.convert(); }});
    }
    std::unique_ptr<Half> later = second_->job();
    later->convert = [&] {
        return convertRuns(planes, from, to, runs, split, runs.size(), converters_[1], channels);
    };
    second_->submit(std::move(later));
    bool converted = false;
    bool earlier = false;
    {
        // Taken back however this thread's half ends: the other reads this picture
        // and these runs until it is done.
        struct TakeBack {
            scan::OrderedWorkers<Half>& second;
            bool& converted;
            ~TakeBack() {
                second.takeOldest([this](Half& h) {
                    converted = h.converted;
                    h.convert = nullptr;
                });
            }
        } back{*second_, converted};
        earlier = convertRuns(planes, from, to, runs, 0, split, converters_[0], channels);
    }
    return converted && earlier ? view_ : PictureView{};
}

bool TileConversion::convertRuns(const Planes& planes, int from, int to,
                                 const std::vector<Run>& runs, std::size_t first, std::size_t last,
                                 Converters& own, int channels) {
    for (std::size_t i = first; i < last; ++i) {
        if (!convertTiles(planes, from, to, runs[i], own, channels)) {
            return false;
        }
    }
    return true;
}

std::vector<TileConversion::Run> TileConversion::runsOf(const std::vector<PictureTile>& tiles,
                                                        bool across) {
    std::vector<PictureTile> sorted = tiles;
    // Along the run: the column across, the row down.
    const auto along = [across](const PictureTile& t) { return across ? t.column : t.row; };
    const auto beside = [across](const PictureTile& t) { return across ? t.row : t.column; };
    std::sort(sorted.begin(), sorted.end(), [&](const PictureTile& a, const PictureTile& b) {
        return beside(a) != beside(b) ? beside(a) < beside(b) : along(a) < along(b);
    });
    std::vector<Run> runs;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i + 1;
        while (j < sorted.size() && beside(sorted[j]) == beside(sorted[i]) &&
               along(sorted[j]) == along(sorted[j - 1]) + 1) {
            ++j;
        }
        const int length = int(j - i);
        runs.push_back(Run{sorted[i], across ? length : 1, across ? 1 : length});
        i = j;
    }
    return runs;
}

long TileConversion::pixelsOf(const Planes& planes, const Run& run, int channels) const {
    // The conversion's own margins, for its filter across columns, which a run of
    // squares shares; and those of the squares' rows.
    const int output = outputOf(planes, channels);
    const int columnMargin = chromaReach(planes.format, output, false);
    const int rowMargin = chromaReach(planes.format, output, true);
    const long w =
        std::min(planes.width, (run.tile.column + run.columns) * kPictureTile + columnMargin) -
        std::max(0, run.tile.column * kPictureTile - columnMargin);
    const long h = std::min(planes.height, (run.tile.row + run.rows) * kPictureTile + rowMargin) -
                   std::max(0, run.tile.row * kPictureTile - rowMargin);
    return std::max(0L, w) * std::max(0L, h);
}

long TileConversion::pixelsOf(const Planes& planes, const std::vector<Run>& runs,
                              int channels) const {
    long pixels = 0;
    for (const Run& run : runs) {
        pixels += pixelsOf(planes, run, channels);
    }
    return pixels;
}

bool TileConversion::convertTiles(const Planes& planes, int from, int to, const Run& run,
                                  Converters& own, int channels) {
    // The squares' columns in the picture are converted, those in the view kept.
    const PictureTile& tile = run.tile;
    const int columnsFrom = std::max(0, tile.column * kPictureTile);
    const int columnsTo = std::min(planes.width, (tile.column + run.columns) * kPictureTile);
    const int left = std::max(from, columnsFrom);
    const int right = std::min(to, columnsTo);
    const int top = std::max(0, tile.row * kPictureTile);
    const int bottom = std::min(planes.height, (tile.row + run.rows) * kPictureTile);
    if (left >= right || top >= bottom) {
        return true;  // outside the view: nothing to convert
    }
    // Rows converted beyond the squares', above and below, where the conversion
    // filters chroma down them: two rows of chroma either side.
    const int margin = chromaReach(planes.format, outputOf(planes, channels), true);
    const int first = std::max(0, top - margin);
    const int last = std::min(planes.height, bottom + margin);
    Planes rows;
    if (!rowsOf(planes, first, last, rows)) {
        return false;
    }
    // What the converter is made for: the square's size, and how near it lies to the
    // picture's sides, where less is converted around it.
    const Size size{std::min(columnsFrom, kPictureTile),
                    std::min(planes.width - columnsTo, kPictureTile), columnsTo - columnsFrom,
                    last - first};
    const PictureView v = deep_ ? own.deep[size].convert(rows, 0, columnsFrom, columnsTo, channels)
                                : own.eight[size].convertEight(rows, 0, columnsFrom, columnsTo);
    if ((deep_ ? !v.samples : !v.pixels) || v.left > left || v.left + v.width < right) {
        return false;
    }
    const std::size_t pixel = deep_ ? std::size_t(channels) * sizeof(uint16_t) : sizeof(uint32_t);
    const std::size_t bytes = std::size_t(right - left) * pixel;
    const auto* source = deep_ ? static_cast<const void*>(v.samples) : v.pixels;
    auto* target = deep_ ? static_cast<void*>(samples_.data()) : pixels_.data();
    for (int y = top; y < bottom; ++y) {
        const std::size_t in =
            (std::size_t(y - first) * std::size_t(v.width) + std::size_t(left - v.left)) * pixel;
        const std::size_t out =
            (std::size_t(y) * std::size_t(view_.width) + std::size_t(left - from)) * pixel;
        std::memcpy(static_cast<uint8_t*>(target) + out, static_cast<const uint8_t*>(source) + in,
                    bytes);
    }
    return true;
}

}  // namespace lumirack::engine
