// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The strips a scan asks for: one cut per slit position, and the stretch of frames,
// the numbers of the command line read once, by the width box's rules.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "slitscan/strip_cut.h"

namespace lumirack::scan {

// A list of slit positions as read: the numbers in their order, and the first
// entry that is not one.
struct PositionList {
    std::vector<int32_t> positions;
    // A moving slit's position at the last strip ("A:B"), one per position.
    std::vector<std::optional<int32_t>> ends;
    std::exception_ptr notANumber;
};

struct ScanCuts {
    // One per slit position, in the order given; none given: one vertical slit that
    // a scan places around the centre of its picture. Their extent across the time
    // axis and the room beside it come with each video.
    std::vector<StripCut> cuts{StripCut{}};
    bool chosen = false;  // the positions come from the command line
    // --barcode: one strip of each picture's whole width from its column 0, as
    // wide as each video's pictures.
    bool wholeWidth = false;
    std::optional<int32_t> from;
    std::optional<int32_t> to;
    // --strips N: the stretch in N strips of equal duration; --keyframes: each the
    // keyframe nearest its frame.
    std::optional<int32_t> strips;
    bool keyframes = false;
    // --depth 16: 16-bit samples, as many channels as each video's pictures have.
    bool deep = false;
    // The first number that is not one, in the order width, from, to, positions,
    // strips (EConvertError): every scan fails with it before any input is opened.
    std::exception_ptr notANumber;

    int32_t width() const { return cuts.front().width; }
    SlitAxis axis() const { return cuts.front().axis; }
    // The positions asked for, which name the images; none when chosen for the user.
    std::vector<int32_t> positions() const;
};

// Reads one number; a text that is not one leaves its EConvertError in `first`
// unless an earlier one is there.
std::optional<int32_t> readNumber(const std::string& text, std::exception_ptr& first);

// The cuts of these numbers as typed; `slits` is the list read from --slit-x or
// --slit-y (`axis` says which), or none; every cut folds by `fold`.
ScanCuts readCuts(const std::string& width, const std::optional<std::string>& from,
                  const std::optional<std::string>& to, SlitAxis axis,
                  const std::optional<PositionList>& slits, StripFold fold = StripFold::None);

// The cut of --line: a line through `coordinates` (X0, Y0, X1, Y1, ... as read),
// `thickness` samples across it as typed, folded by `fold` (by the mean for None).
ScanCuts readLineCut(const std::string& thickness, const std::vector<std::string>& coordinates,
                     const std::optional<std::string>& from, const std::optional<std::string>& to,
                     StripFold fold);

// The cuts of --barcode: each picture's whole width folded by its mean.
ScanCuts readBarcodeCuts(const std::optional<std::string>& from,
                         const std::optional<std::string>& to);

// The cuts for pictures of this size: each `across` pictures' rows (for columns
// of the panel, the window's strip height, so that the result is the window's) or
// columns, the position chosen for the user around the centre.
// `deepChannels` is the video's (VideoDevice::deepChannels()), for deep cuts. A
// line's samples are placed here, once it is known to fit: throws as
// StripLine::trace() does.
std::vector<StripCut> placeCuts(const ScanCuts& asked, int32_t pictureWidth, int32_t pictureHeight,
                                bool native, int32_t deepChannels = 3);

}  // namespace lumirack::scan
