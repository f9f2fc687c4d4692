// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The video panel and the result's height as the window lays them out. The layout,
// the capture, the command-line scanner and the tests all take them from here, so
// that every one of them makes the same image.

namespace lumirack {

inline constexpr int kPanelWidth = 320;
inline constexpr int kPanelHeight = 240;
// The result view's height: the strips cover panel rows 0 .. kStripHeight - 1.
inline constexpr int kStripHeight = 237;

}  // namespace lumirack
