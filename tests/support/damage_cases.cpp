// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/damage_cases.h"

#include "support/damage.h"
#include "support/files.h"

namespace fixtures {

namespace {

VideoRecipe xvid() {
    return {"damage-xvid.avi",
            320,
            240,
            120,
            "25",
            {"-c:v", "mpeg4", "-vtag", "XVID", "-bf", "1", "-g", "30", "-q:v", "4"},
            ""};
}
}  // namespace

VideoRecipe damageMjpegAvi() {
    return {"damage-mjpeg.avi", 320, 240, 60, "25", {"-c:v", "mjpeg", "-q:v", "4"}, ""};
}

namespace {
VideoRecipe h264Mp4() {
    return {"damage-h264.mp4",
            320,
            240,
            60,
            "25",
            {"-c:v", "libx264", "-preset", "veryfast", "-g", "20", "-bf", "3"},
            ""};
}
VideoRecipe mjpegMkv() {
    return {"damage-mjpeg.mkv",
            320,
            240,
            100,
            "25",
            {"-c:v", "mjpeg", "-q:v", "4", "-cluster_time_limit", "200"},
            ""};
}

}  // namespace

std::vector<DamageCase> damageCases() {
    std::vector<DamageCase> all;
    // A few hundred bytes flipped anywhere after the first kilobyte (the headers
    // have their own cases below and in the bad-input table).
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        all.push_back({"xvid_flips_" + std::to_string(seed), xvid(),
                       [seed](const std::string& b) { return flipBytes(b, seed, 300, 1024); }});
    }
    for (uint32_t seed : {7u, 8u}) {
        all.push_back({"mjpeg_flips_" + std::to_string(seed), damageMjpegAvi(),
                       [seed](const std::string& b) { return flipBytes(b, seed, 200, 1024); }});
        all.push_back({"h264_mp4_flips_" + std::to_string(seed), h264Mp4(),
                       [seed](const std::string& b) { return flipBytes(b, seed, 100, 1024); }});
        all.push_back({"mkv_flips_" + std::to_string(seed), mjpegMkv(),
                       [seed](const std::string& b) { return flipBytes(b, seed, 200, 1024); }});
    }
    // Flips in the headers too.
    all.push_back(
        {"xvid_header_flips", xvid(), [](const std::string& b) { return flipBytes(b, 9, 8, 0); }});
    all.push_back({"xvid_cut", xvid(), [](const std::string& b) { return cutEnd(b, 0.5); }});
    all.push_back({"mp4_cut", h264Mp4(), [](const std::string& b) { return cutEnd(b, 0.7); }});
    all.push_back({"mkv_cut", mjpegMkv(), [](const std::string& b) { return cutEnd(b, 0.4); }});
    all.push_back({"xvid_zeroed_index", xvid(),
                   [](const std::string& b) { return zeroChunk(b, "idx1"); }, 120});
    // The index's own name damaged: the demuxer then reads the index as pictures,
    // four of its entries as chunks of the video stream.
    all.push_back({"xvid_index_name_flipped", xvid(),
                   [](std::string b) {
                       b[b.rfind("idx1") + 2] ^= 0x26;
                       return b;
                   },
                   -1, 4});
    all.push_back({"xvid_zeroed_keyframe", xvid(),
                   [](const std::string& b) { return zeroVideoChunk(b, 30); }});
    all.push_back({"xvid_zeroed_first_frame", xvid(),
                   [](const std::string& b) { return zeroVideoChunk(b, 0); }});
    all.push_back({"mjpeg_zeroed_frame", damageMjpegAvi(),
                   [](const std::string& b) { return zeroVideoChunk(b, 20); }});
    // A damaged stream header: a time base of 1/1,200,000 and no frame count. The
    // chunks still count the frames, one each.
    all.push_back({"xvid_scale_rate_damaged", xvid(),
                   [](const std::string& b) { return damageVideoHeader(b, 1, 1200000); }, 120});
    all.push_back({"mjpeg_scale_rate_damaged", damageMjpegAvi(),
                   [](const std::string& b) { return damageVideoHeader(b, 1, 1200000); }, 60});
    // One time far beyond its neighbours: the timeline keeps its length and its frames.
    all.push_back({"mkv_damaged_time", mjpegMkv(),
                   [](const std::string& b) { return flipClusterTime(b, 10); }, 100});
    return all;
}

std::string damagedFile(const DamageCase& c) {
    const std::string base = makeVideo(c.base);
    return writeFile("damaged-" + c.name + base.substr(base.rfind('.')), c.damage(readFile(base)));
}

}  // namespace fixtures
