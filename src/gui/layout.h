// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's layout as designed for 96 pixels per inch and a text height of 13
// pixels, and the rule that scales it for other screen densities. Pure data and
// arithmetic, so the rule can be checked without a screen or fonts.

#include <string_view>
#include <vector>

namespace lumirack {

enum class Anchoring {
    Fixed,     // keeps its place and size whatever the window's size
    AllSides,  // keeps its four margins to the parent's client area
};

struct ControlPlace {
    std::string_view name;
    std::string_view parent;  // empty: the window's client area
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    Anchoring anchoring = Anchoring::Fixed;

    int right() const { return left + width; }
    int bottom() const { return top + height; }
    bool operator==(const ControlPlace&) const = default;
};

struct Layout {
    int clientWidth = 0;  // the client area the controls were placed in (below the menu bar)
    int clientHeight = 0;
    std::vector<ControlPlace> controls;

    const ControlPlace& at(std::string_view name) const;
};

// The design: every control of the window, parents before their children.
const Layout& designedLayout();

// The window's frame as designed (outer left, top, width, height); not scaled.
struct FramePlace {
    int left, top, width, height;
};
inline constexpr FramePlace kDesignedFrame{192, 107, 672, 350};

inline constexpr int kDesignedDpi = 96;
inline constexpr int kDesignedTextHeight = 13;
inline constexpr int kDesignedFontPixels = 11;  // font height -11

// a × m / d rounded to the nearest integer, halves away from zero.
int mulDiv(int a, int m, int d);

// The font's pixel height on a screen of `dpi` pixels per inch: 11 × dpi / 96, rounded.
int fontPixelsForDpi(int dpi);

// Every control's left and top scaled by newTextHeight / 13, its right and bottom
// edges likewise, width and height taken as the differences. Children's places are
// relative to their parents and scale the same way. The client size scales as an
// edge too, so that anchored margins scale with the controls.
Layout scaleLayout(const Layout& layout, int newTextHeight,
                   int designedTextHeight = kDesignedTextHeight);

// The layout for a screen of `dpi` with the font's text height `textHeight` there:
// unchanged at 96 pixels per inch or when the text height is still 13.
Layout layoutForDensity(const Layout& design, int dpi, int textHeight);

// How far the fixed controls of the client area reach (their largest right and bottom).
struct Extent {
    int width = 0;
    int height = 0;
};
Extent fixedExtent(const Layout& layout);

// Margins of an anchored control to its parent's client area, as designed.
struct Margins {
    int right = 0;
    int bottom = 0;
};
Margins anchorMargins(const Layout& layout, const ControlPlace& control);

}  // namespace lumirack
