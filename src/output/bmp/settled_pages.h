// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pages of a file that a write has finished, so that only those are sent to the
// disk early. A page sent while part of it is still to be written is written again
// once the rest comes: with BMP bands, whose row pieces are a few pages long, that
// was a fifth of the file written twice.

#include <algorithm>
#include <cstdint>

namespace lumirack::scan {

struct FileRange {
    int64_t begin = 0;
    int64_t end = 0;  // one past the last byte; begin == end when empty
};

// The whole pages of `page` bytes that hold only bytes written by now, given that
// bytes `begin` to `end` - 1 have just been written. `writtenBefore` and
// `writtenAfter` tell whether the bytes that share a page with the first and the
// last of them, before and after the range, were written already (or lie outside
// the file).
constexpr FileRange settledPages(int64_t begin, int64_t end, bool writtenBefore, bool writtenAfter,
                                 int64_t page) {
    const int64_t first = writtenBefore ? begin / page * page : (begin + page - 1) / page * page;
    const int64_t last = writtenAfter ? (end + page - 1) / page * page : end / page * page;
    return {first, std::max(first, last)};
}

}  // namespace lumirack::scan
