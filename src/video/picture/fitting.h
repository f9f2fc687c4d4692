// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a picture lies in the panel: as large as fits, its upright shape kept (its
// sample aspect ratio applied), centred. No FFmpeg here: it takes plain numbers.

namespace lumirack::engine {

// A picture's place in the panel, in the panel's pixels.
struct PanelPlace {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PanelPlace&) const = default;
};

// The place in a panel of panelW x panelH (neither 0) of a picture of width x height
// with pixels sarNum:sarDen (taken as square when either is not positive), turned
// upright `sideways` or not.
PanelPlace fitInPanel(int panelW, int panelH, int width, int height, int sarNum, int sarDen,
                      bool sideways);

}  // namespace lumirack::engine
