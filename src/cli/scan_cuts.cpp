// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/scan_cuts.h"

#include <memory>
#include <utility>

#include "base/errors.h"
#include "base/panel_size.h"
#include "slitscan/int_conversion.h"
#include "slitscan/slit_scan.h"
#include "slitscan/strip_line.h"

namespace lumirack::scan {

// Empty unless the positions came from the command line, so imageNames() then keeps the single
// name asked for.
std::vector<int32_t> ScanCuts::positions() const {
    std::vector<int32_t> p;
    if (chosen) {
        for (const StripCut& cut : cuts) {
            p.push_back(cut.position);
        }
    }
    return p;
}

// Only EConvertError is caught. Its first occurrence stays in `first`, so reading goes on, and the
// error reported is the earliest in reading order.
std::optional<int32_t> readNumber(const std::string& text, std::exception_ptr& first) {
    try {
        return strToInt(text);
    } catch (const EConvertError&) {
        if (!first) {
            first = std::current_exception();
        }
        return std::nullopt;
    }
}

ScanCuts readCuts(const std::string& width, const std::optional<std::string>& from,
                  const std::optional<std::string>& to, SlitAxis axis,
                  const std::optional<PositionList>& slits, StripFold fold) {
    ScanCuts s;
    // An unreadable width becomes 0 here; its stored error fails the scan before the width is
    // used.
    const int32_t w = readNumber(width, s.notANumber).value_or(0);
    if (from) {
        s.from = readNumber(*from, s.notANumber);
    }
    if (to) {
        s.to = readNumber(*to, s.notANumber);
    }
    // The default cut is removed, so only the positions asked for remain; if none are added, the
    // cut is restored below.
    s.cuts.clear();
    if (slits) {
        // The list's own error counts only when the width, from and to all read as numbers.
        if (!s.notANumber) {
            s.notANumber = slits->notANumber;
        }
        s.chosen = true;
        for (std::size_t i = 0; i < slits->positions.size(); ++i) {
            s.cuts.push_back(StripCut{axis, slits->positions[i], w});
            s.cuts.back().fold = fold;
            // `ends` may be shorter than `positions`; a position without an end keeps the cut's
            // default end.
            if (i < slits->ends.size()) {
                s.cuts.back().endPosition = slits->ends[i];
            }
        }
    }
    if (s.cuts.empty()) {
        // None asked for (or none read, and the scan fails before it needs one).
        s.cuts.push_back(StripCut{axis, 0, w});
        s.cuts.back().fold = fold;
    }
    return s;
}

ScanCuts readLineCut(const std::string& thickness, const std::vector<std::string>& coordinates,
                     const std::optional<std::string>& from, const std::optional<std::string>& to,
                     StripFold fold) {
    ScanCuts s = readCuts(thickness, from, to, SlitAxis::Columns, std::nullopt,
                          fold == StripFold::None ? StripFold::Mean : fold);
    std::vector<LinePoint> points;
    // Coordinates are taken in pairs, so an odd last one is dropped. An unreadable coordinate
    // counts as 0 after its error is recorded.
    for (std::size_t i = 0; i + 1 < coordinates.size(); i += 2) {
        const std::optional<int32_t> x = readNumber(coordinates[i], s.notANumber);
        const std::optional<int32_t> y = readNumber(coordinates[i + 1], s.notANumber);
        points.push_back(LinePoint{x.value_or(0), y.value_or(0)});
    }
    StripCut& cut = s.cuts.front();
    // The line is built from the points as typed and is not traced yet; placeCuts() traces it
    // against each picture size.
    cut.line = std::make_shared<const StripLine>(std::move(points), cut.width);
    // Marked chosen, so placeCuts() does not move the line's cut to the centre.
    s.chosen = true;
    return s;
}

ScanCuts readBarcodeCuts(const std::optional<std::string>& from,
                         const std::optional<std::string>& to) {
    // The width is read as 0 here and replaced by each picture's width in placeCuts().
    ScanCuts s = readCuts("0", from, to, SlitAxis::Columns, std::nullopt, StripFold::Mean);
    s.wholeWidth = true;
    return s;
}

std::vector<StripCut> placeCuts(const ScanCuts& asked, int32_t pictureWidth, int32_t pictureHeight,
                                bool native, int32_t deepChannels) {
    std::vector<StripCut> cuts = asked.cuts;
    for (StripCut& cut : cuts) {
        // Deep samples are used only when `asked.deep` is set; otherwise the channel count is 0.
        cut.deepChannels = asked.deep ? deepChannels : 0;
        if (cut.line) {
            // Checked against this picture before a sample is placed: a line of huge
            // points or thickness is refused here, not traced into all the memory.
            // Without pictures (a sound-only file) it has no samples, and the result
            // is refused as empty.
            if (pictureWidth > 0 && pictureHeight > 0) {
                // Traced on a copy: the line is shared with `asked`, whose cuts must stay untraced
                // for later calls with other picture sizes.
                auto traced = std::make_shared<StripLine>(*cut.line);
                traced->trace(pictureWidth, pictureHeight);
                cut.line = std::move(traced);
            }
            cut.across = cut.line->samples();
        } else if (cut.axis == SlitAxis::Columns) {
            // A column strip is as tall as the picture in native mode, and otherwise kStripHeight.
            cut.across = native ? pictureHeight : kStripHeight;
        } else {
            cut.across = pictureWidth;
        }
        // A barcode cut spans each picture from column 0. A cut not chosen by the user is placed
        // by sourceColumn(), and a chosen position stays as typed.
        if (asked.wholeWidth) {
            cut.position = 0;
            cut.width = pictureWidth;
        } else if (!asked.chosen) {
            cut.position = sourceColumn(pictureWidth, cut.width);
        }
    }
    return cuts;
}

}  // namespace lumirack::scan
