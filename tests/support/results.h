// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Result images for the tests: a pattern to save, and the check that a band of a
// capture holds the strip of the fixture frame it should.

#include <gtest/gtest.h>

#include <cstdint>

#include "slitscan/result_image.h"

namespace fixtures {

// Every pixel different from its neighbours, so a row or column out of place shows.
uint32_t patternPixel(int32_t x, int32_t y);
lumirack::ResultImage patternImage(int32_t width, int32_t height);

// Band `band` of a capture of slit width `w` must be columns sx .. sx + w - 1 of
// fixture frame `frame` as the panel shows a panel-sized fixture (white where the
// strip lies outside the panel), checked on every `rowStep`-th row.
testing::AssertionResult bandShowsFrame(const lumirack::ResultImage& result, int32_t band,
                                        int32_t w, int frame, int32_t rowStep = 1);

}  // namespace fixtures
