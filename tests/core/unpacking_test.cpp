// SPDX-License-Identifier: GPL-3.0-or-later
// MPEG-4 Part 2 goes through the unpacking filter on its way to the decoder only
// where the file packs pictures (or might): the filter reads every byte of every
// packet, and a file that packs none gives the decoder the same packets without it.
// The pictures themselves, packed or not, are checked frame by frame in the
// device's fixture table.

#include <gtest/gtest.h>

#include <ostream>

#include "support/fixtures.h"
#include "support/packed_bframes.h"
#include "video/frame_index.h"
#include "video/media_file.h"

using namespace lumirack::engine;

namespace {

struct Row {
    const char* name;
    fixtures::VideoRecipe recipe;
    const char* packedAs;  // the recipe's file repacked with DivX-style B-frames
    bool unpacked;         // whether the decoder's packets go through the filter
};

void PrintTo(const Row& r, std::ostream* os) {
    *os << r.name;
}

class Unpacking : public testing::TestWithParam<Row> {};

TEST_P(Unpacking, OnlyWherePicturesArePacked) {
    const Row& row = GetParam();
    std::string path = fixtures::makeVideo(row.recipe);
    if (row.packedAs) {
        path = fixtures::packBFrames(path, row.packedAs);
    }
    MediaFile file(path);
    EXPECT_EQ(FrameIndex(file.readIndexFacts()).packedPictures(), row.unpacked);
}

fixtures::VideoRecipe mpeg4(const char* name, int bframes) {
    return {name, 320,  240,
            30,   "25", {"-c:v", "mpeg4", "-bf", std::to_string(bframes), "-g", "12", "-q:v", "3"},
            ""};
}

INSTANTIATE_TEST_SUITE_P(
    Files, Unpacking,
    testing::Values(Row{"no_bframes", mpeg4("unpack-plain.avi", 0), nullptr, false},
                    Row{"bframes_a_packet_each", mpeg4("unpack-bframes.avi", 1), nullptr, false},
                    Row{"bframes_packed", mpeg4("unpack-to-pack.avi", 1), "unpack-packed.avi",
                        true}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
