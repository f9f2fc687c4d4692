// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/time_damage.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace fixtures {

namespace {

// Edits container bytes in a copy of the file. flipPesTimes steps through an MPEG transport stream
// one 188-byte packet at a time, finds the packets that start a video PES, and XORs one bit into
// the PTS and, when present, the DTS, writing each back with its marker bits. scaleMp4Duration
// follows MP4 box headers down a fixed path to the named box and writes its duration back
// multiplied by a factor. Both return the edited bytes and throw when they find nothing to edit.
constexpr std::size_t kTsPacket = 188;

uint8_t byteAt(const std::string& b, std::size_t at) {
    // Going through uint8_t keeps bytes above 0x7F from being sign-extended where char is signed.
    return uint8_t(b[at]);
}

// A PES time: 33 bits over five bytes, with marker bits between its parts.
uint64_t pesTime(const std::string& b, std::size_t at) {
    // Byte 0 bits 3..1 hold time bits 32..30; byte 1 holds bits 29..22; byte 2 bits 7..1 hold
    // 21..15; byte 3 holds 14..7; byte 4 bits 7..1 hold 6..0.
    return uint64_t((byteAt(b, at) >> 1) & 7) << 30 | uint64_t(byteAt(b, at + 1)) << 22 |
           uint64_t(byteAt(b, at + 2) >> 1) << 15 | uint64_t(byteAt(b, at + 3)) << 7 |
           uint64_t(byteAt(b, at + 4) >> 1);
}

void putPesTime(std::string& b, std::size_t at, uint64_t t) {
    // The mask 0xF1 keeps byte 0's upper nibble and marker bit, and time bits 32..30 go into bits
    // 3..1. Bytes 2 and 4 get their marker bit set to 1.
    b[at] = char((byteAt(b, at) & 0xF1) | ((t >> 29) & 0x0E));
    b[at + 1] = char((t >> 22) & 0xFF);
    b[at + 2] = char(((t >> 14) & 0xFE) | 1);
    b[at + 3] = char((t >> 7) & 0xFF);
    b[at + 4] = char(((t << 1) & 0xFE) | 1);
}

}  // namespace

std::string flipPesTimes(std::string bytes, int from, int count, int bit) {
    if (bit < 0 || bit > 32) {
        throw std::invalid_argument("a PES time has 33 bits");
    }
    int seen = 0;
    int flipped = 0;
    for (std::size_t at = 0; at + kTsPacket <= bytes.size(); at += kTsPacket) {
        // Each packet must begin with sync byte 0x47. Trailing bytes shorter than a packet are
        // neither scanned nor changed.
        if (byteAt(bytes, at) != 0x47) {
            throw std::runtime_error("not a transport stream packet");
        }
        // Bit 0x40 marks a payload unit start. Of the two adaptation-field-control bits, 2 means
        // an adaptation field follows (its length byte plus that many bytes are skipped) and 1
        // means a payload is present.
        const bool unitStart = (byteAt(bytes, at + 1) & 0x40) != 0;
        const int adaptation = (byteAt(bytes, at + 3) >> 4) & 3;
        std::size_t payload = at + 4;
        if (adaptation & 2) {
            payload += 1 + byteAt(bytes, at + 4);
        }
        // The PES header, its flags and both times, within this packet.
        if (!unitStart || !(adaptation & 1) || payload + 19 > at + kTsPacket) {
            continue;
        }
        // Start code 00 00 01 followed by a stream id of 0xE0 to 0xEF, the video stream ids.
        if (bytes.compare(payload, 3, "\0\0\1", 3) != 0 ||
            (byteAt(bytes, payload + 3) & 0xF0) != 0xE0) {
            continue;
        }
        // PTS/DTS flags: 2 means PTS only and 3 means both. Packets with neither are counted in
        // seen but left unchanged.
        const int times = byteAt(bytes, payload + 7) >> 6;
        // seen counts every video PES start. With from = 2 and count = 1, the third start is
        // edited if it has a PTS, otherwise the next one that has.
        if (seen++ < from || (count >= 0 && flipped >= count) || !(times & 2)) {
            continue;
        }
        // The PTS sits at +9 and the DTS at +14, so the loop edits one time, or two when times is
        // 3.
        for (std::size_t t = payload + 9; t < payload + (times == 3 ? 19u : 14u); t += 5) {
            putPesTime(bytes, t, pesTime(bytes, t) ^ (uint64_t(1) << bit));
        }
        ++flipped;
    }
    // This also fires when from is past the last video PES start.
    if (flipped == 0) {
        throw std::runtime_error("no video PES packet " + std::to_string(from));
    }
    return bytes;
}

namespace {

uint64_t be(const std::string& b, std::size_t at, int size) {
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) {
        v = v << 8 | byteAt(b, at + std::size_t(i));
    }
    return v;
}

void putBe(std::string& b, std::size_t at, int size, uint64_t v) {
    for (int i = size - 1; i >= 0; --i) {
        b[at + std::size_t(i)] = char(v & 0xFF);
        v >>= 8;
    }
}

struct Span {
    std::size_t begin;
    std::size_t end;
};

// The payload of the first box of this type among the boxes in `within`.
Span child(const std::string& b, Span within, const char* type) {
    std::size_t at = within.begin;
    while (at + 8 <= within.end) {
        // A size of 1 means a 64-bit size follows the type, giving a 16-byte header; 0 means the
        // box runs to the end of its parent.
        uint64_t size = be(b, at, 4);
        std::size_t header = 8;
        if (size == 1) {
            size = be(b, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = within.end - at;
        }
        // A size smaller than the header or running past the parent ends the search, so such a box
        // gives the "no MP4 box" error.
        if (size < header || at + size > within.end) {
            break;
        }
        // Compares four characters, so type must be a four-letter box name. The first match is
        // taken, so only the first trak is ever searched.
        if (b.compare(at + 4, 4, type) == 0) {
            return {at + header, at + std::size_t(size)};
        }
        at += std::size_t(size);
    }
    throw std::runtime_error(std::string("no MP4 box ") + type);
}

}  // namespace

std::string scaleMp4Duration(std::string bytes, const char* box, double factor) {
    const std::string wanted(box);
    const std::vector<std::string> path =
        wanted == "mvhd"   ? std::vector<std::string>{"moov"}
        : wanted == "tkhd" ? std::vector<std::string>{"moov", "trak"}
        : wanted == "mdhd" ? std::vector<std::string>{"moov", "trak", "mdia"}
        : wanted == "elst" ? std::vector<std::string>{"moov", "trak", "edts"}
                           : std::vector<std::string>{};
    if (path.empty()) {
        throw std::invalid_argument("no duration kept in " + wanted);
    }
    Span at{0, bytes.size()};
    for (const std::string& parent : path) {
        at = child(bytes, at, parent.c_str());
    }
    at = child(bytes, at, box);
    // Version 1 keeps times and durations in 64 bits.
    const bool wide = byteAt(bytes, at.begin) == 1;
    // In mvhd and mdhd, version, flags, creation, modification and timescale come before the
    // duration: 4+4+4+4 = 16, or 4+8+8+4 = 24 in version 1. tkhd adds a track id and a reserved
    // field, giving 20 or 28. In elst, version, flags and an entry count put the first edit's
    // duration at 8.
    const std::size_t offset = wanted == "elst"   ? 8
                               : wanted == "tkhd" ? (wide ? 28 : 20)
                                                  : (wide ? 24 : 16);
    const int size = wide ? 8 : 4;
    if (at.begin + offset + std::size_t(size) > at.end) {
        throw std::runtime_error("a short " + wanted + " box");
    }
    const uint64_t duration = be(bytes, at.begin + offset, size);
    // Rounded to the nearest tick: a duration of 1000 times 0.5 becomes 500.
    putBe(bytes, at.begin + offset, size, uint64_t(std::llround(double(duration) * factor)));
    return bytes;
}

}  // namespace fixtures
