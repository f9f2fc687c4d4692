// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing the result image as a Windows bitmap: 32 bits per pixel, uncompressed,
// no colour table, rows bottom-up.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "slitscan/result_image.h"

namespace lumirack {

constexpr uint32_t kBmpFileHeaderSize = 14;
constexpr uint32_t kBmpInfoHeaderSize = 40;
constexpr uint32_t kBmpPixelOffset = kBmpFileHeaderSize + kBmpInfoHeaderSize;
// An image with bands drawn beside its strips (the sound, a time scale) says so in
// the file header's two reserved words (bytes 6 to 9), which BMP leaves to the
// application that writes the file and every reader passes over: a join must not
// take such a file for strips alone, and BMP has no other place for a note that
// keeps the file what every reader reads.
constexpr std::array<uint8_t, 4> kBmpBandsMark{'L', 'M', 'R', 'B'};
constexpr std::size_t kBmpMarkOffset = 6;

// Whether a BMP file can describe an image of this size: its size fields are
// unsigned 32-bit, its width and height signed 32-bit.
bool bmpCanHold(int64_t width, int64_t height);

// The byte count of the file saveBmp() writes for an image of this size (0 for an
// empty image). Only meaningful where bmpCanHold() is true.
uint64_t bmpFileSize(int64_t width, int64_t height);

// The header writeBmp() puts before the rows of an image of this size (not empty,
// and one bmpCanHold() allows), for a writer that puts the rows in place itself.
std::array<uint8_t, kBmpPixelOffset> bmpHeader(int32_t width, int32_t height);

// Throws EWriteError when bmpCanHold() is false.
void checkBmpCanHold(int64_t width, int64_t height);

// Writes the file's bytes to an open descriptor, for a caller that puts the file in
// place itself. Throws EWriteError when bmpCanHold() is false or a write fails.
void writeBmp(int fd, const ResultImage& image);

// Writes the image to `path` as a BMP file, as replaceFile() puts files in place
// (a failed save leaves an earlier file as it was); an empty image gives a file of
// zero bytes.
//
// Throws EWriteError before anything is touched when the format cannot hold the
// image; otherwise what replaceFile() throws.
void saveBmp(const ResultImage& image, const std::string& path);

}  // namespace lumirack
