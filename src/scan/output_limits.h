// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What each of lumirack-scan's outputs can hold, checked before a run starts: a
// result that its format would refuse is never taken.

#include <cstdint>

namespace lumirack::scan {

enum class OutputFormat { Bmp, Png, Tiff };

// The most columns and rows a PNG file may have here: libpng, which writes it,
// refuses more, and so do the readers built on it.
constexpr int64_t kPngMaxSide = 1'000'000;

// Throws EWriteError when the format cannot hold a result of this size: the
// message gives the size, the format's limit and the output that can hold it.
void checkOutputCanHold(OutputFormat format, int64_t width, int64_t height);

}  // namespace lumirack::scan
