// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files damaged as bad cards and interrupted copies damage them, made from small
// test videos: the table that the engine's tests step through and the scanner's
// tests scan with one reader and with several.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace fixtures {

struct DamageCase {
    std::string name;
    VideoRecipe base;
    std::function<std::string(const std::string&)> damage;
    // When the damage leaves the timeline whole: its length, and every frame is
    // the one its position says.
    int32_t length = -1;
    // Chunks the damage adds to the video stream as the demuxer reads it.
    int32_t addedChunks = 0;
};

inline void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<DamageCase> damageCases();

// The table's MJPEG AVI, undamaged: 60 frames.
VideoRecipe damageMjpegAvi();

// The damaged file of a case, made once.
std::string damagedFile(const DamageCase& c);

}  // namespace fixtures
