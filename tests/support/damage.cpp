// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/damage.h"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace fixtures {

std::string flipBytes(std::string bytes, uint32_t seed, int count, std::size_t from) {
    // When `from` lies at or past the end, there is nothing to draw from and the bytes come back
    // unchanged.
    if (bytes.size() <= from) {
        return bytes;
    }
    // The same seed reproduces the same positions and masks here, so each case damages its file
    // the same way on every run.
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> at(from, bytes.size() - 1);
    // A mask of at least 1 always changes the byte. A position drawn twice is xor'ed twice, so its
    // two masks may cancel in part.
    std::uniform_int_distribution<int> mask(1, 255);
    for (int i = 0; i < count; ++i) {
        bytes[at(random)] ^= char(mask(random));
    }
    return bytes;
}

std::string cutEnd(const std::string& bytes, double fraction) {
    // The length is truncated, so 0.5 of a 1001-byte file keeps 500 bytes.
    return bytes.substr(0, std::size_t(double(bytes.size()) * fraction));
}

// Reads a little-endian 32-bit value starting from the highest byte, so bytes 10 00 00 00 give 16.
static uint32_t get32(const std::string& b, std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = v << 8 | uint8_t(b[at + std::size_t(i)]);
    }
    return v;
}

std::string zeroChunk(std::string bytes, const char* fourcc) {
    // Takes the first place the four characters occur, wherever that is, and treats the next four
    // bytes as the chunk's size.
    const std::size_t at = bytes.find(fourcc);
    if (at == std::string::npos || at + 8 > bytes.size()) {
        throw std::runtime_error(std::string("no chunk ") + fourcc);
    }
    // The declared size is capped at the bytes left after the 8-byte header, so a chunk cut short
    // by the file's end is zeroed only up to that end.
    const std::size_t size = std::min<std::size_t>(get32(bytes, at + 4), bytes.size() - at - 8);
    std::fill_n(bytes.begin() + std::ptrdiff_t(at + 8), size, '\0');
    return bytes;
}

std::size_t videoChunk(const std::string& bytes, int n) {
    std::size_t at = bytes.find("movi");
    if (at == std::string::npos) {
        return std::string::npos;
    }
    at += 4;
    // Walks the chunks one after another, starting just after the "movi" list type; each step
    // needs a whole 8-byte header.
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = get32(bytes, at + 4);
        if (id == "LIST") {
            // For a LIST, skips only its id, size and type, so that the walk goes into the list's
            // own chunks.
            at += 12;
            continue;
        }
        // Chunks of size 0 are never counted, so n counts only "00dc" chunks that hold data.
        if (id == "00dc" && size > 0 && n-- == 0) {
            return at + 8;
        }
        // Chunk data is padded to an even length: a size of 7 moves on 8 + 7 + 1 = 16 bytes.
        at += 8 + size + (size & 1);
    }
    return std::string::npos;
}

std::string zeroVideoChunk(std::string bytes, int n) {
    const std::size_t at = videoChunk(bytes, n);
    if (at == std::string::npos) {
        throw std::runtime_error("no video chunk " + std::to_string(n));
    }
    // The size field sits in the 4 bytes just before the data; it is capped at the end of the file
    // as in zeroChunk.
    const std::size_t size = std::min<std::size_t>(get32(bytes, at - 4), bytes.size() - at);
    std::fill_n(bytes.begin() + std::ptrdiff_t(at), size, '\0');
    return bytes;
}

// Writes v little-endian, lowest byte first, the order get32 reads back.
static void put32(std::string& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
    }
}

std::string damageVideoHeader(std::string bytes, uint32_t scale, uint32_t rate) {
    std::size_t strh = bytes.find("strh");
    // Skips stream headers of other types until one whose type, at the start of its data, is
    // "vids".
    while (strh != std::string::npos && bytes.compare(strh + 8, 4, "vids") != 0) {
        strh = bytes.find("strh", strh + 4);
    }
    if (strh == std::string::npos) {
        throw std::runtime_error("no video stream header");
    }
    // Its data: type, handler, flags, priority and language, initial frames, then
    // scale, rate, start and length.
    const std::size_t data = strh + 8;
    put32(bytes, data + 20, scale);
    put32(bytes, data + 24, rate);
    // The start field at offset 28 is kept; only the length, at offset 32, is zeroed.
    put32(bytes, data + 32, 0);
    // The main header's total frames, and OpenDML's.
    for (const char* chunk : {"avih", "dmlh"}) {
        const std::size_t at = bytes.find(chunk);
        if (at != std::string::npos) {
            // The total frame count sits 16 bytes into the main header's data and at the very
            // start of the OpenDML header's data; a header that is not found is simply left alone.
            put32(bytes, at + 8 + (chunk[0] == 'a' ? 16 : 0), 0);
        }
    }
    return bytes;
}

std::string flipClusterTime(std::string bytes, int n) {
    static const std::string kCluster("\x1F\x43\xB6\x75", 4);
    std::size_t at = 0;
    for (int i = 0; i <= n; ++i) {
        at = bytes.find(kCluster, i == 0 ? 0 : at + 4);
        if (at == std::string::npos) {
            throw std::runtime_error("no cluster " + std::to_string(n));
        }
    }
    // The cluster's size (an EBML number of up to 8 bytes), then its timestamp element.
    const std::size_t time = bytes.find('\xE7', at + 4);
    // The 0xE7 byte must turn up within 16 bytes of the cluster ID, the room for an 8-byte size
    // and a little more; otherwise nothing is changed and the call throws.
    if (time == std::string::npos || time > at + 16) {
        throw std::runtime_error("no cluster time");
    }
    // With a size byte of 0x82 the timestamp takes two bytes and the first gets 0x80 flipped; a
    // one-byte timestamp gets 0x40 flipped.
    const int width = uint8_t(bytes[time + 1]) & 0x7F;  // one-byte size: 0x8w
    bytes[time + 2] ^= char(width > 1 ? 0x80 : 0x40);
    return bytes;
}

}  // namespace fixtures
