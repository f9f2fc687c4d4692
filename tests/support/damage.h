// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Damage as bad cards and interrupted copies do it, applied to a file's bytes.

#include <cstdint>
#include <string>

#include "support/files.h"

namespace fixtures {

// Flips `count` bytes (each xor'ed with a nonzero value) at positions drawn from
// `seed`, all at or after `from`.
std::string flipBytes(std::string bytes, uint32_t seed, int count, std::size_t from = 0);
// The first `fraction` of the file.
std::string cutEnd(const std::string& bytes, double fraction);

// AVI: the data of the first chunk with this four-character code, zeroed.
std::string zeroChunk(std::string bytes, const char* fourcc);
// AVI: the data of the n-th video chunk ("00dc", counted from 0) zeroed.
std::string zeroVideoChunk(std::string bytes, int n);
// Where the data of the n-th video chunk of an AVI starts; npos when there is none.
std::size_t videoChunk(const std::string& bytes, int n);

// AVI: the video stream header's scale and rate replaced (its time base then reads
// scale/rate seconds) and every frame count of the headers zeroed, as a damaged
// header leaves them.
std::string damageVideoHeader(std::string bytes, uint32_t scale, uint32_t rate);

// Matroska: the n-th cluster's timestamp with its top bit flipped, so that the
// pictures of that cluster jump far beyond their neighbours.
std::string flipClusterTime(std::string bytes, int n);

}  // namespace fixtures
