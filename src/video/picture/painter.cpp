// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/picture/painter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "video/display_surface.h"
#include "video/picture/turning.h"

namespace lumirack::engine {

void Painter::drawOnly(int first, int count) {
    onlyFirst_ = first;
    onlyCount_ = count;
}

void Painter::paint(DisplaySurface& display, const AVFrame* picture, bool face) {
    const bool has = picture && picture->data[0];
    int first = 0;
    int last = display.width();
    if (onlyCount_ >= 0) {
        first = std::clamp(onlyFirst_, 0, display.width());
        last = int(std::clamp<int64_t>(int64_t(onlyFirst_) + onlyCount_, first, display.width()));
    }
    if (face || !has) {
        display.paintFace(first, last - first);
    }
    if (has && display.width() > 0 && display.height() > 0) {
        const PanelPlace rect = fitInPanel(display.width(), display.height(), picture->width,
                                           picture->height, picture->sample_aspect_ratio.num,
                                           picture->sample_aspect_ratio.den, sideways(rotation_));
        if (!(rect == lastRect_) && !face) {
            display.paintFace(first, last - first);
        }
        lastRect_ = rect;
        const int x0 = std::clamp(first - rect.x, 0, rect.w);
        const int x1 = std::clamp(last - rect.x, 0, rect.w);
        if (x0 < x1 && !(rotation_ == 0 && copyAtPanelSize(display, picture, rect, x0, x1))) {
            scale(display, picture, rect, x0, x1);
        }
    }
    display.notifyChanged();
}

bool Painter::copyAtPanelSize(DisplaySurface& display, const AVFrame* picture,
                              const PanelPlace& rect, int x0, int x1) {
    if (rect.w != picture->width || rect.h != picture->height) {
        return false;
    }
    const int stride = display.width();
    uint32_t* corner = display.pixels() + std::size_t(rect.y) * std::size_t(stride) + rect.x;
    return copyPackedRgb(planesOf(picture, 1), x0, x1, corner + x0, stride);
}

void Painter::scale(DisplaySurface& display, const AVFrame* picture, const PanelPlace& rect, int x0,
                    int x1) {
    const bool side = sideways(rotation_);
    // The conversion runs once per step on the cores the decoder uses, so where the
    // panel has far fewer rows than the picture, every second (or fourth...) row only
    // is converted, which is also one field of an interlaced picture. Not of a
    // picture turned sideways: its rows are the upright picture's columns.
    const int skip = side ? 1 : rowSkip(AVPixelFormat(picture->format), picture->height, rect.h);
    const Planes planes = planesOf(picture, skip);
    const int uprightW = side ? planes.height : planes.width;
    const int uprightH = side ? planes.width : planes.height;
    if (uprightW <= 0 || uprightH <= 0) {
        return;
    }
    if (across_.from != uprightW || across_.to != rect.w) {
        across_ = makeTaps(uprightW, rect.w);
    }
    if (down_.from != uprightH || down_.to != rect.h) {
        down_ = makeTaps(uprightH, rect.h);
    }
    const int stride = display.width();
    uint32_t* corner = display.pixels() + std::size_t(rect.y) * std::size_t(stride) + rect.x;
    const int n = x1 - x0;
    const bool acrossSame = uprightW == rect.w;
    const bool downSame = uprightH == rect.h;
    // The upright picture's columns that these take, converted at its own size.
    const int from = across_.first[std::size_t(x0)];
    const int to = across_.first[std::size_t(x1 - 1)] + across_.size;
    if (side) {
        // Left as stored, where the upright picture's rows are columns: the rows
        // scaling across weighs are read in order, and turning it costs more than
        // all the rest.
        const PictureView stored = panel_.convert(planes, rotation_, from, to, false);
        if (stored.pixels) {
            scaleSideways(stored, corner, stride, x0, x1);
        }
        return;
    }
    // Upright, or turned half round and also left as stored: then upright row y is
    // the stored row as far from the bottom, read from its end.
    const PictureView stored = panel_.convert(planes, rotation_, from, to, false);
    if (!stored.pixels) {
        return;
    }
    const bool halfRound = rotation_ == 180;
    // Upright row y from upright column `from` on; turned half round, its next
    // column lies before it.
    const auto uprightRow = [&](int y) {
        return halfRound
                   ? stored.pixels + std::size_t(uprightH - 1 - y) * std::size_t(stored.width) +
                         (uprightW - 1 - from - stored.left)
                   : stored.pixels + std::size_t(y) * std::size_t(stored.width) +
                         (from - stored.left);
    };
    // `count` pixels of an upright row, spread.
    const auto spreadUpright = [&](const uint32_t* at, int count, uint64_t* to) {
        if (halfRound) {
            for (int x = 0; x < count; ++x) {
                to[x] = spread(*(at - x));
            }
        } else {
            spreadRow(at, count, to);
        }
    };
    // An upright row scaled across into `out`: spread samples, or the panel's pixels.
    spreadRow_.resize(std::size_t(to - from));
    const auto scaleAcross = [&](const uint32_t* in, auto* out) {
        spreadUpright(in, to - from, spreadRow_.data());
        scaleRowAcross(across_, spreadRow_.data(), from, x0, x1, out);
    };
    if (downSame) {
        // The rows as they are: each straight into the panel, copied where the
        // columns are as they are too (the filters would give the same pixels), else
        // scaled across.
        for (int y = 0; y < rect.h; ++y) {
            const uint32_t* in = uprightRow(y);
            uint32_t* out = corner + std::size_t(y) * std::size_t(stride) + x0;
            if (!acrossSame) {
                scaleAcross(in, out);
            } else if (halfRound) {
                for (int x = 0; x < n; ++x) {
                    out[x] = *(in - x);
                }
            } else {
                std::memcpy(out, in, std::size_t(n) * sizeof *out);
            }
        }
        return;
    }
    // Scaled across, the rows the scaling down takes...
    const int rowFirst = down_.first.front();
    const int rowEnd = down_.first.back() + down_.size;
    const std::size_t n64 = std::size_t(n);
    acrossRows_.resize(std::size_t(rowEnd - rowFirst) * n64);
    for (int y = rowFirst; y < rowEnd; ++y) {
        const uint32_t* in = uprightRow(y);
        uint64_t* out = acrossRows_.data() + std::size_t(y - rowFirst) * n64;
        if (acrossSame) {
            // Across as it is, the columns drawn are the ones converted.
            spreadUpright(in, n, out);
        } else {
            scaleAcross(in, out);
        }
    }
    // ...then down, into the panel.
    for (int y = 0; y < rect.h; ++y) {
        uint32_t* out = corner + std::size_t(y) * std::size_t(stride) + x0;
        const uint64_t* in =
            acrossRows_.data() + std::size_t(down_.first[std::size_t(y)] - rowFirst) * n64;
        scaleRowDown(down_.size, in, std::ptrdiff_t(n),
                     &down_.weight[std::size_t(y) * std::size_t(down_.size)], n, out);
    }
}

void Painter::scaleSideways(const PictureView& stored, uint32_t* corner, int stride, int x0,
                            int x1) {
    // Upright column x is stored row x (turned by 270 degrees) or the last but x (by
    // 90); upright row y stored column y (by 90) or the last but y (by 270).
    const int storedW = down_.from;
    const int storedRows = across_.from;
    const int rowFirst = down_.first.front();
    const int rowEnd = down_.first.back() + down_.size;
    const std::size_t rows = std::size_t(rowEnd - rowFirst);
    acrossRows_.resize(rows);
    for (int x = x0; x < x1; ++x) {
        // Upright column x scaled across: the stored rows its taps take, weighed
        // along the upright rows the scaling down takes...
        std::fill(acrossRows_.begin(), acrossRows_.end(), 0x0080008000800080ull);
        const int* w = &across_.weight[std::size_t(x) * std::size_t(across_.size)];
        for (int k = 0; k < across_.size; ++k) {
            const int column = across_.first[std::size_t(x)] + k;
            const int row = rotation_ == 90 ? storedRows - 1 - column : column;
            const uint32_t* in =
                stored.pixels + std::size_t(row - stored.left) * std::size_t(stored.width);
            const uint64_t weight = uint64_t(w[k]);
            if (rotation_ == 90) {
                for (std::size_t y = 0; y < rows; ++y) {
                    acrossRows_[y] += spread(in[std::size_t(rowFirst) + y]) * weight;
                }
            } else {
                const uint32_t* last = in + (storedW - 1 - rowFirst);
                for (std::size_t y = 0; y < rows; ++y) {
                    acrossRows_[y] += spread(*(last - y)) * weight;
                }
            }
        }
        for (uint64_t& v : acrossRows_) {
            v = (v >> kWeightShift) & 0x00FF00FF00FF00FFull;
        }
        // ...then down, into the panel's column.
        scaleColumnDown(down_, acrossRows_.data(), rowFirst, corner + x, stride);
    }
}

PictureView Painter::picture(const AVFrame* frame) {
    if (!frame || !frame->data[0]) {
        return {};
    }
    return whole_.convertEight(planesOf(frame, 1), rotation_, 0,
                               sideways(rotation_) ? frame->height : frame->width);
}

PictureView Painter::columns(const AVFrame* frame, DisplayRank shown, int first, int count) {
    return cachedColumns([this](const Planes& p, int from,
                                int to) { return columns_.convertEight(p, rotation_, from, to); },
                         columnsCache_, frame, shown, first, count);
}

PictureView Painter::deepColumns(const AVFrame* frame, DisplayRank shown, int first, int count,
                                 int channels) {
    return cachedColumns(
        [this, channels](const Planes& p, int from, int to) {
            return deep_.convert(p, rotation_, from, to, channels);
        },
        deepCache_, frame, shown, first, count);
}

PictureView Painter::tiles(const AVFrame* frame, DisplayRank shown, int first, int count,
                           const std::vector<PictureTile>& tiles, bool deep, int channels) {
    return cachedColumns(
        [&](const Planes& p, int from, int to) {
            PictureView v;
            if (rotation_ == 0) {
                v = (deep ? deepTiles_ : tiles_).convert(p, from, to, tiles, channels);
            }
            if (!v.pixels && !v.samples) {
                v = deep ? deep_.convert(p, rotation_, from, to, channels)
                         : columns_.convertEight(p, rotation_, from, to);
            }
            return v;
        },
        tilesCache_, frame, shown, first, count);
}

template <class Conversion>
PictureView Painter::cachedColumns(const Conversion& convert, ColumnsCache& cache,
                                   const AVFrame* frame, DisplayRank shown, int first, int count) {
    if (shown.valid() && shown == cache.rank && first == cache.first && count == cache.count) {
        return cache.view;
    }
    cache = ColumnsCache{{}, shown, first, count};
    if (!frame || !frame->data[0] || count <= 0) {
        return {};
    }
    const int upright = sideways(rotation_) ? frame->height : frame->width;
    const int from = int(std::max<int64_t>(first, 0));
    const int to = int(std::min<int64_t>(int64_t(first) + count, upright));
    if (from >= to) {
        return {};
    }
    cache.view = convert(planesOf(frame, 1), from, to);
    return cache.view;
}

}  // namespace lumirack::engine
