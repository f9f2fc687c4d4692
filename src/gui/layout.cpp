// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/layout.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "base/panel_size.h"

namespace lumirack {

// Linear search that returns the first control with the name. An unknown name throws
// std::out_of_range.
const ControlPlace& Layout::at(std::string_view name) const {
    for (const ControlPlace& c : controls) {
        if (c.name == name) {
            return c;
        }
    }
    throw std::out_of_range("no control named " + std::string(name));
}

const Layout& designedLayout() {
    // Function-local static, built on first use, so the returned reference stays valid for the
    // program's lifetime.
    static const Layout design{
        664,
        304,
        {
            // name           parent        left top  width height
            {"MediaPlayer1", "", 8, 256, 141, 30, Anchoring::Fixed},
            {"pnlAVI", "", 8, 8, kPanelWidth, kPanelHeight, Anchoring::Fixed},
            {"Button1", "", 160, 256, 75, 25, Anchoring::Fixed},
            {"Edit1", "", 248, 256, 57, 21, Anchoring::Fixed},
            {"ScrollBox1", "", 331, 8, 328, 262, Anchoring::AllSides},
            {"Image1", "ScrollBox1", 0, 0, 323, kStripHeight, Anchoring::Fixed},
        },
    };
    return design;
}

int mulDiv(int a, int m, int d) {
    // The product is taken in 64 bits so that a × m cannot overflow int. mulDiv(11, 120, 96) =
    // (1320 + 48) / 96 = 14; mulDiv(-3, 1, 2) = -2.
    const int64_t num = int64_t(a) * m;
    const int64_t half = std::llabs(d) / 2;
    // Halves away from zero, as the classic integer scaling does.
    const bool negative = (num < 0) != (d < 0);
    const int64_t q = (std::llabs(num) + half) / std::llabs(d);
    return int(negative ? -q : q);
}

int fontPixelsForDpi(int dpi) {
    return mulDiv(kDesignedFontPixels, dpi, kDesignedDpi);
}

Layout scaleLayout(const Layout& layout, int newTextHeight, int designedTextHeight) {
    Layout scaled = layout;
    if (newTextHeight == designedTextHeight || designedTextHeight == 0) {
        return scaled;
    }
    const auto s = [&](int v) { return mulDiv(v, newTextHeight, designedTextHeight); };
    scaled.clientWidth = s(layout.clientWidth);
    scaled.clientHeight = s(layout.clientHeight);
    for (ControlPlace& c : scaled.controls) {
        const int left = s(c.left);
        const int top = s(c.top);
        // Scaling the edges keeps neighbouring controls aligned. At 16/13, left 8 and width 141
        // give left 10 and right 183, so width 173, where scaling the width itself would give 174.
        c.width = s(c.right()) - left;
        c.height = s(c.bottom()) - top;
        c.left = left;
        c.top = top;
    }
    return scaled;
}

Layout layoutForDensity(const Layout& design, int dpi, int textHeight) {
    // At 96 pixels per inch the design is used even if the text height differs. Otherwise
    // scaleLayout compares against 13.
    if (dpi == kDesignedDpi) {
        return design;
    }
    return scaleLayout(design, textHeight);
}

Extent fixedExtent(const Layout& layout) {
    Extent e;
    for (const ControlPlace& c : layout.controls) {
        // Children sit inside their parents and anchored controls follow the window, so neither
        // sets the extent.
        if (!c.parent.empty() || c.anchoring != Anchoring::Fixed) {
            continue;
        }
        e.width = std::max(e.width, c.right());
        e.height = std::max(e.height, c.bottom());
    }
    return e;
}

Margins anchorMargins(const Layout& layout, const ControlPlace& control) {
    // For ScrollBox1 as designed: 664 − (331 + 328) = 5 and 304 − (8 + 262) = 34.
    return {layout.clientWidth - control.right(), layout.clientHeight - control.bottom()};
}

}  // namespace lumirack
