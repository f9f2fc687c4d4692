// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/scan_cuts.h"

#include "base/errors.h"
#include "base/panel_size.h"
#include "slitscan/int_conversion.h"
#include "slitscan/slit_scan.h"

namespace lumirack::scan {

std::vector<int32_t> ScanCuts::positions() const {
    std::vector<int32_t> p;
    if (chosen) {
        for (const StripCut& cut : cuts) {
            p.push_back(cut.position);
        }
    }
    return p;
}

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
    const int32_t w = readNumber(width, s.notANumber).value_or(0);
    if (from) {
        s.from = readNumber(*from, s.notANumber);
    }
    if (to) {
        s.to = readNumber(*to, s.notANumber);
    }
    s.cuts.clear();
    if (slits) {
        if (!s.notANumber) {
            s.notANumber = slits->notANumber;
        }
        s.chosen = true;
        for (const int32_t p : slits->positions) {
            s.cuts.push_back(StripCut{axis, p, w});
            s.cuts.back().fold = fold;
        }
    }
    if (s.cuts.empty()) {
        // None asked for (or none read, and the scan fails before it needs one).
        s.cuts.push_back(StripCut{axis, 0, w});
        s.cuts.back().fold = fold;
    }
    return s;
}

ScanCuts readBarcodeCuts(const std::optional<std::string>& from,
                         const std::optional<std::string>& to) {
    ScanCuts s = readCuts("0", from, to, SlitAxis::Columns, std::nullopt, StripFold::Mean);
    s.wholeWidth = true;
    return s;
}

std::vector<StripCut> placeCuts(const ScanCuts& asked, int32_t pictureWidth, int32_t pictureHeight,
                                bool native) {
    std::vector<StripCut> cuts = asked.cuts;
    for (StripCut& cut : cuts) {
        if (cut.axis == SlitAxis::Columns) {
            cut.across = native ? pictureHeight : kStripHeight;
        } else {
            cut.across = pictureWidth;
        }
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
