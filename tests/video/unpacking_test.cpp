// SPDX-License-Identifier: GPL-3.0-or-later
// MPEG-4 Part 2 goes through the unpacking filter on its way to the decoder only
// where the file packs pictures (or might): the filter reads every byte of every
// packet, and a file that packs none gives the decoder the same packets without it.
// The pictures themselves, packed or not, are checked frame by frame in the
// device's fixture table.
//
// Reading the index learns each packet's picture type without the filter where the
// filter would pass the packet through: made-up packets, start codes placed where a
// search can go wrong, show that it learns what the filter would have told.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/packed_bframes.h"
#include "video/engine/frame_index.h"
#include "video/engine/media_file.h"
#include "video/engine/mpeg4_bframes.h"

using namespace lumirack;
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

using Bytes = std::vector<uint8_t>;

// A picture (VOP) of coding type 0 I, 1 P, 2 B, with coded bytes after it that hold
// ones and zeros but no start code.
Bytes vop(int type, std::size_t coded = 40) {
    Bytes b{0, 0, 1, 0xB6, uint8_t(type << 6 | 0x15)};
    for (std::size_t i = 0; i < coded; ++i) {
        b.push_back(uint8_t(i % 5 == 0 ? 1 : i % 7 == 0 ? 0 : 0x40 + i % 50));
    }
    return b;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

const Bytes kUserData{0, 0, 1, 0xB2, 'D', 'i', 'v', 'X', '5', '0', '3', 'b', '1', '3', '9', '3'};
const Bytes kPackedMark{0,   0,   1,   0xB2, 'D', 'i', 'v', 'X', '5',
                        '0', '3', 'b', '1',  '3', '9', '3', 'p', 0};

struct Typed {
    std::vector<bool> bframes;
    bool known = false;
    bool unpacking = false;
};

av::PacketPtr packetOf(const Bytes& bytes) {
    av::PacketPtr p = av::makePacket();
    EXPECT_EQ(av_new_packet(p.get(), int(bytes.size())), 0);
    std::memcpy(p->data, bytes.data(), bytes.size());
    return p;
}

// MPEG-4 Part 2 as a demuxer describes it.
std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> mpeg4Parameters() {
    std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> par(
        avcodec_parameters_alloc(), [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_MPEG4;
    return par;
}

// What the filter itself says of the packets: each must come out as one picture,
// whose first VOP header gives its type.
Typed byTheFilter(const std::vector<Bytes>& packets) {
    av::BsfPtr bsf = makeBFrameUnpacker(mpeg4Parameters().get());
    Typed t{{}, true, false};
    for (const Bytes& bytes : packets) {
        bool bframe = false;
        if (t.known) {
            // The packet stays ours, so that a filter rewriting it cannot do so in place.
            av::PacketPtr in = packetOf(bytes);
            av::PacketPtr sent = av::makePacket();
            EXPECT_EQ(av_packet_ref(sent.get(), in.get()), 0);
            EXPECT_EQ(av_bsf_send_packet(bsf.get(), sent.get()), 0);
            av::PacketPtr out = av::makePacket();
            int pictures = 0;
            bool unknown = false;
            int got = 0;
            while ((got = av_bsf_receive_packet(bsf.get(), out.get())) == 0) {
                int type = -1;
                for (int i = 0; i + 4 < out->size && type < 0; ++i) {
                    if (std::memcmp(out->data + i, "\0\0\1\xB6", 4) == 0) {
                        type = out->data[i + 4] >> 6;
                    }
                }
                t.unpacking = t.unpacking || out->data != in->data || out->size != in->size;
                bframe = type == 2;
                unknown = unknown || type < 0;
                ++pictures;
                av_packet_unref(out.get());
            }
            t.known = pictures == 1 && !unknown && got == AVERROR(EAGAIN);
        }
        t.bframes.push_back(bframe);
    }
    t.unpacking = t.unpacking || !t.known;
    return t;
}

Typed byTheTyper(const std::vector<Bytes>& packets) {
    PictureTyper typer(mpeg4Parameters().get());
    Typed t;
    for (const Bytes& bytes : packets) {
        av::PacketPtr p = packetOf(bytes);
        IndexedPacket into;
        typer.look(*p, into);
        t.bframes.push_back(into.bframe);
    }
    t.known = typer.typesKnown();
    t.unpacking = typer.unpackingNeeded();
    return t;
}

struct PacketsRow {
    std::string name;
    std::vector<Bytes> packets;
};

void PrintTo(const PacketsRow& r, std::ostream* os) {
    *os << r.name;
}

class PictureTypes : public testing::TestWithParam<PacketsRow> {};

TEST_P(PictureTypes, AsTheFilterTellsThem) {
    const PacketsRow& row = GetParam();
    const Typed expected = byTheFilter(row.packets);
    const Typed got = byTheTyper(row.packets);
    EXPECT_EQ(got.bframes, expected.bframes);
    EXPECT_EQ(got.known, expected.known);
    EXPECT_EQ(got.unpacking, expected.unpacking);
}

const Bytes kZeros(6, 0);

// The search for start codes looks at sixteen bytes at a time: a second picture
// must be found wherever its code lies against those blocks, at the edge of one,
// across two, and in the last bytes where no whole block is left; and two zeros
// that start no code must not end the search.
std::vector<PacketsRow> secondPictureAtEveryPlace() {
    std::vector<PacketsRow> rows;
    for (int at : {5, 13, 14, 15, 16, 17, 18, 19, 31, 32, 33}) {
        rows.push_back(
            {"second_picture_at_byte_" + std::to_string(at),
             {vop(0), vop(1), join({vop(1, std::size_t(at - 5)), vop(2, 10)}), vop(1, 2), vop(1)}});
    }
    rows.push_back({"second_picture_in_the_last_bytes",
                    {vop(0), join({vop(1, 20), vop(2, 0)}), vop(1, 2), vop(1)}});
    for (int at : {14, 15, 16}) {
        rows.push_back(
            {"second_picture_after_zeros_at_byte_" + std::to_string(at),
             {vop(0), join({vop(1, std::size_t(at - 5)), Bytes{0, 0, 2, 0, 0}, vop(2, 30)}),
              vop(1, 2), vop(1)}});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Blocks, PictureTypes, testing::ValuesIn(secondPictureAtEveryPlace()),
                         [](const testing::TestParamInfo<PacketsRow>& info) {
                             return info.param.name;
                         });

INSTANTIATE_TEST_SUITE_P(
    Packets, PictureTypes,
    testing::Values(
        PacketsRow{"one_picture_each", {vop(0), vop(1), vop(2), vop(1), vop(2, 3000)}},
        // DivX leaves a not-coded P-VOP of a few bytes where the packed B-frame
        // belongs: the filter puts the B-frame there.
        PacketsRow{"packed_then_placeholder", {vop(0), join({vop(1), vop(2)}), vop(1, 2), vop(1)}},
        PacketsRow{"packed_late",
                   {vop(0), vop(1), vop(2), join({vop(1), vop(2)}), vop(1, 2), vop(1)}},
        PacketsRow{"marked_packed_in_user_data", {join({kPackedMark, vop(0)}), vop(1)}},
        PacketsRow{"user_data_unmarked", {join({kUserData, vop(0)}), vop(2)}},
        // The filter finds each start code after the end of the one before, so a
        // VOP code that shares its zeros with another start code is not one.
        PacketsRow{"codes_overlapping",
                   {vop(0), join({Bytes{0, 0, 1, 0, 0, 1, 0xB6, 0x80}, vop(1)}), vop(1)}},
        PacketsRow{"codes_overlapping_only",
                   {vop(0), Bytes{0, 0, 1, 0, 0, 1, 0xB6, 0x80, 7}, vop(1)}},
        PacketsRow{"zeros_before_the_code", {join({kZeros, vop(1)}), join({kZeros, vop(2)})}},
        PacketsRow{"code_cut_at_the_end", {vop(0), Bytes{9, 9, 0, 0, 1, 0xB6}, vop(1)}},
        PacketsRow{"code_cut_at_the_start", {Bytes{0, 1, 0xB6, 0x80, 5}, vop(1)}},
        PacketsRow{"no_picture", {vop(0), Bytes{0, 0, 1, 0xB3, 1, 2, 3, 4}, vop(1)}},
        PacketsRow{"three_pictures", {vop(0), join({vop(1), vop(2), vop(2)}), vop(1, 2)}}),
    [](const testing::TestParamInfo<PacketsRow>& info) { return std::string(info.param.name); });

}  // namespace
