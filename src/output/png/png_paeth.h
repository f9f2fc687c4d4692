// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PNG's Paeth predictor, as the format defines it: the writer filters by it and the
// joiner, reading its own PNG pieces back, undoes it, so both must take the same.

#include <cstdlib>

namespace lumirack::scan {

// Of the byte to the left (a), above (b) and above left (c), the one nearest a + b - c,
// ties going to a, then b.
inline int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace lumirack::scan
