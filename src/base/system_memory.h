// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How much memory this machine can give now, asked before a large block is made.

#include <cstddef>

namespace lumirack {

// Whether a block of that many bytes may be had here (it must fit in memory that
// is free now: an over-committed allocation would only fail later, when touched).
bool memoryAvailableFor(std::size_t bytes);

}  // namespace lumirack
