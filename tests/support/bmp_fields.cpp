// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/bmp_fields.h"

namespace fixtures {

// Reads from the highest byte down, shifting each in below the last, so the byte at offset ends
// lowest; at() throws std::out_of_range past the end.
uint32_t le(const std::string& bytes, std::size_t offset, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) {
        v = v << 8 | uint8_t(bytes.at(offset + std::size_t(i)));
    }
    return v;
}

uint32_t bmpPixel(const std::string& bmp, int x, int y) {
    const int32_t w = int32_t(le32(bmp, 18));
    const int32_t h = int32_t(le32(bmp, 22));
    // Row h - 1 - y because rows are stored bottom-up; alpha is forced to 0xFF.
    return le32(bmp, 54 + (std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x)) * 4) |
           0xFF000000u;
}

}  // namespace fixtures
