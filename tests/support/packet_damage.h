// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Damage to chosen coded pictures of a video, wherever its container keeps them:
// the bytes of a packet are found as FFmpeg's demuxer reads them, so that the damage
// falls on the picture and never on the container's own fields.

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// Where the bytes of a packet of the video stream lie in the file.
struct PacketBytes {
    std::size_t offset = 0;
    std::size_t size = 0;
};

// The first `count` packets of the video stream, in the order they are stored.
// Throws std::runtime_error when the file has fewer, or keeps one other than as it is.
std::vector<PacketBytes> firstVideoPackets(const std::string& path, int count);

enum class PictureDamage {
    Zeroed,      // every byte 0
    Flipped,     // one byte in twenty changed, at places drawn from a fixed seed
    SecondHalf,  // the second half zeroed, as a copy interrupted inside it leaves it
};

// The bytes of the file with the given packets damaged.
std::string damagePackets(std::string bytes, const std::vector<PacketBytes>& packets,
                          PictureDamage how);

}  // namespace fixtures
