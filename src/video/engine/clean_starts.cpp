// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/engine/clean_starts.h"

#include <vector>

namespace lumirack::engine {

namespace {

// H.264's unit types (the low five bits of a unit's first byte).
constexpr int kH264Slice = 1;
constexpr int kH264IdrSlice = 5;
constexpr int kH264Sei = 6;
// HEVC's (bits 1 to 6 of its first byte): 16 to 23 are the pictures decoding may
// start at (BLA, IDR, CRA and two reserved), below 32 every picture.
constexpr int kHevcFirstStart = 16;
constexpr int kHevcLastStart = 23;
constexpr int kHevcLastPicture = 31;
// H.264's message that says after how many pictures a start heals.
constexpr int kRecoveryPoint = 6;

// One unit's bytes, its header included.
struct Unit {
    const uint8_t* data = nullptr;
    int size = 0;
};

// The units of a packet, in either framing; empty when the packet cannot be split.
std::vector<Unit> unitsOf(const uint8_t* data, int size, int lengthBytes) {
    std::vector<Unit> units;
    if (lengthBytes > 0) {
        for (int at = 0; at + lengthBytes <= size;) {
            int64_t length = 0;
            for (int i = 0; i < lengthBytes; ++i) {
                length = (length << 8) | data[at + i];
            }
            at += lengthBytes;
            if (length <= 0 || length > size - at) {
                return {};
            }
            units.push_back({data + at, int(length)});
            at += int(length);
        }
        return units;
    }
    // Start codes: 00 00 01, the unit running to the next one.
    int start = -1;
    for (int i = 0; i + 2 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (start >= 0) {
                int end = i;
                while (end > start && data[end - 1] == 0) {
                    --end;  // the zero before a four-byte start code
                }
                units.push_back({data + start, end - start});
            }
            start = i + 3;
            i += 2;
        }
    }
    if (start >= 0 && start < size) {
        units.push_back({data + start, size - start});
    }
    return units;
}

// A unit's payload without the bytes that keep start codes out of it.
std::vector<uint8_t> payloadOf(const Unit& unit, int headerBytes) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (int i = headerBytes; i < unit.size; ++i) {
        const uint8_t b = unit.data[i];
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
    return out;
}

// Reads an unsigned Exp-Golomb number from the start of `bytes`; -1 when cut short.
int64_t unsignedGolomb(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t end) {
    std::size_t bit = from * 8;
    const std::size_t bits = end * 8;
    const auto next = [&]() -> int {
        const int b = (bytes[bit / 8] >> (7 - bit % 8)) & 1;
        ++bit;
        return b;
    };
    int leading = 0;
    while (bit < bits && next() == 0) {
        if (++leading > 31) {
            return -1;
        }
    }
    if (bit + std::size_t(leading) > bits) {
        return -1;
    }
    int64_t value = 1;
    for (int i = 0; i < leading; ++i) {
        value = (value << 1) | next();
    }
    return value - 1;
}

// The pictures a recovery point in an H.264 message unit says its start takes to
// heal, or -1 when the unit holds none.
int64_t recoveryFrames(const Unit& sei) {
    const std::vector<uint8_t> p = payloadOf(sei, 1);
    std::size_t at = 0;
    // Each message: its type and size, each a run of 255s and a last byte; the
    // trailing bits (0x80) end the unit.
    while (at < p.size() && p[at] != 0x80) {
        int64_t type = 0;
        while (at < p.size() && p[at] == 0xFF) {
            type += 255;
            ++at;
        }
        if (at >= p.size()) {
            return -1;
        }
        type += p[at++];
        int64_t length = 0;
        while (at < p.size() && p[at] == 0xFF) {
            length += 255;
            ++at;
        }
        if (at >= p.size()) {
            return -1;
        }
        length += p[at++];
        if (length > int64_t(p.size() - at)) {
            return -1;
        }
        if (type == kRecoveryPoint) {
            return unsignedGolomb(p, at, at + std::size_t(length));
        }
        at += std::size_t(length);
    }
    return -1;
}

bool h264CleanStart(const std::vector<Unit>& units) {
    // A recovery point heals at once (an open group's I picture) when it says no
    // picture is needed after it.
    bool healsAtOnce = false;
    for (const Unit& u : units) {
        if (u.size < 1) {
            continue;
        }
        const int type = u.data[0] & 0x1F;
        if (type == kH264Sei) {
            healsAtOnce = healsAtOnce || recoveryFrames(u) == 0;
        } else if (type == kH264IdrSlice) {
            return true;
        } else if (type == kH264Slice) {
            return healsAtOnce;
        }
    }
    return true;  // no picture in it: nothing to say
}

bool hevcCleanStart(const std::vector<Unit>& units) {
    // A CRA's leading pictures (RASL) refer to the group before it, but they are
    // shown before it: from the CRA on, every picture shown is whole.
    for (const Unit& u : units) {
        if (u.size < 2) {
            continue;
        }
        const int type = (u.data[0] >> 1) & 0x3F;
        if (type <= kHevcLastPicture) {
            return type >= kHevcFirstStart && type <= kHevcLastStart;
        }
    }
    return true;
}

}  // namespace

CleanStarts::CleanStarts(const AVCodecParameters* par) {
    const uint8_t* extra = par->extradata;
    const int extraSize = par->extradata_size;
    if (par->codec_id == AV_CODEC_ID_H264) {
        codec_ = Codec::H264;
        // avcC: version 1, then the length's size in its fifth byte.
        if (extra && extraSize >= 7 && extra[0] == 1) {
            lengthBytes_ = (extra[4] & 3) + 1;
        }
    } else if (par->codec_id == AV_CODEC_ID_HEVC) {
        codec_ = Codec::Hevc;
        // hvcC: version 1 (or 0 from early muxers, never a start code), the
        // length's size in byte 21.
        if (extra && extraSize >= 23 &&
            (extra[0] == 1 || (extra[0] == 0 && extra[1] == 0 && extra[2] > 1))) {
            lengthBytes_ = (extra[21] & 3) + 1;
        }
    }
}

bool CleanStarts::cleanStart(const uint8_t* data, int size) const {
    if (codec_ == Codec::Other || !data || size <= 0) {
        return true;
    }
    const std::vector<Unit> units = unitsOf(data, size, lengthBytes_);
    return codec_ == Codec::H264 ? h264CleanStart(units) : hevcCleanStart(units);
}

}  // namespace lumirack::engine
