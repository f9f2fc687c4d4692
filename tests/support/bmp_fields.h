// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fields of a BMP file as its bytes hold them, read independently of the writer.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fixtures {

// The little-endian number of `size` bytes (1 to 4) at `offset`.
uint32_t le(const std::string& bytes, std::size_t offset, int size);
inline uint32_t le32(const std::string& bytes, std::size_t offset) {
    return le(bytes, offset, 4);
}

// Pixel (x, y), counted from the top, of a 32-bit bottom-up BMP whose pixels start
// at offset 54, as 0xFFRRGGBB.
uint32_t bmpPixel(const std::string& bmp, int x, int y);

}  // namespace fixtures
