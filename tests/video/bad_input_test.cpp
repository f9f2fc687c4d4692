// SPDX-License-Identifier: GPL-3.0-or-later
// Files that are not what they claim: each must give a clear error at open or a
// well-defined video, never a crash or a hang.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>

#include "base/errors.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"
#include "video/display_surface.h"
#include "video/video_device.h"

using namespace lumirack;

namespace {

using fixtures::readFile;

std::string goodAvi() {
    return readFile(fixtures::makeVideo(
        {"bad-base.avi", 320, 240, 30, "25", {"-c:v", "mpeg4", "-g", "10", "-q:v", "3"}, ""}));
}

// Writes v as four little-endian bytes over bytes[at..at+3], the order AVI header fields use;
// 0x7FFFFFFF becomes FF FF FF 7F. The string must already reach at+3, since nothing is appended.
void put32(std::string& bytes, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = char((v >> (8 * i)) & 0xFF);
    }
}

// Offset of the data of the first chunk with this four-character code.
std::size_t chunk(const std::string& bytes, const char* fourcc) {
    // find matches the first occurrence of the code anywhere in the bytes, so the first matching
    // chunk must come before any stray match in the data.
    const std::size_t at = bytes.find(fourcc);
    EXPECT_NE(at, std::string::npos) << fourcc;
    // Skips the four-character code and the four-byte size to land on the chunk's data.
    return at + 8;
}

enum class Expect { Fails, Opens };

// One case per file: make builds the bytes, and expect says whether open must throw or succeed.
struct Row {
    const char* name;
    std::function<std::string()> make;  // the file's bytes
    Expect expect;
    const char* message = "";  // a part of the error message
    // Opening rows with -1 check only that the length is positive; a known length also demands
    // that every frame show exactly.
    int32_t length = -1;       // when it opens: the length, if it is known
};

// Test names show the file, not the bytes of the row.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

const Row kRows[] = {
    {"empty.avi", [] { return std::string(); }, Expect::Fails, "is empty"},
    {"text.avi", [] { return std::string("This is not a video, only some text.\n"); },
     Expect::Fails, "not a media file"},
    {"riff-garbage.avi",
     [] {
         // The first 12 bytes keep the RIFF header of a real AVI, so the file claims to be one
         // while everything after it is filler.
         std::string b = goodAvi().substr(0, 12);
         b += std::string(4000, '\x5a');
         return b;
     },
     Expect::Fails},
    {"truncated.avi", [] { return goodAvi().substr(0, goodAvi().size() * 6 / 10); }, Expect::Opens},
    {"damaged-index.avi",
     [] {
         std::string b = goodAvi();
         // Everything from the index's data to the end of the file is overwritten. Its 30 frames
         // can still be found from the movie chunks, which come before it.
         const std::size_t idx = chunk(b, "idx1");
         for (std::size_t i = idx; i < b.size(); ++i) {
             b[i] = char(0xA5 ^ (i & 0xFF));
         }
         return b;
     },
     Expect::Opens, "", 30},
    {"no-frames.avi",
     [] {
         // The folder must outlive the ffmpeg run and readFile; the bytes are returned before it
         // goes out of scope.
         const fixtures::TempFolder dir("no-frames");
         const std::string path = dir.path("zero.avi");
         fixtures::run(
             "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240 "
             "-frames:v 0 -c:v mjpeg " +
             fixtures::quote(path));
         return readFile(path);
     },
     Expect::Fails, "no video frames"},
    {"huge-dimensions.avi",
     [] {
         std::string b = goodAvi();
         const std::size_t strf = chunk(b, "strf");
         // Width and height of the stream's bitmap header and of the main AVI header are all set
         // to the largest int32. The row expects the file to open anyway.
         put32(b, strf + 4, 0x7FFFFFFF);
         put32(b, strf + 8, 0x7FFFFFFF);
         const std::size_t avih = chunk(b, "avih");
         put32(b, avih + 32, 0x7FFFFFFF);
         put32(b, avih + 36, 0x7FFFFFFF);
         return b;
     },
     // The decoder takes the picture size from the video itself.
     Expect::Opens, "", 30},
    {"huge-raw-dimensions.avi",
     [] {
         std::string b = readFile(fixtures::makeVideo(
             {"bad-raw-base.avi", 64, 48, 5, "25", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, ""}));
         const std::size_t strf = chunk(b, "strf");
         // Raw pictures carry no size of their own, so the declared 100000x100000 must be refused
         // at open.
         put32(b, strf + 4, 100000);
         put32(b, strf + 8, 100000);
         return b;
     },
     Expect::Fails, "picture size"},
    {"huge-frame-count.avi",
     [] {
         std::string b = goodAvi();
         // Both the main header's total frames and the stream header's length claim the largest
         // int32, yet the expected length stays 30.
         put32(b, chunk(b, "avih") + 16, 0x7FFFFFFF);
         put32(b, chunk(b, "strh") + 32, 0x7FFFFFFF);
         return b;
     },
     Expect::Opens, "", 30},
    {"zero-rate.avi",
     [] {
         std::string b = goodAvi();
         const std::size_t strh = chunk(b, "strh");
         put32(b, strh + 20, 0);  // dwScale
         put32(b, strh + 24, 0);  // dwRate
         // The first field of the main header is also zeroed, so neither header gives a frame
         // rate.
         put32(b, chunk(b, "avih"), 0);
         return b;
     },
     Expect::Opens},
};

class BadFile : public testing::TestWithParam<Row> {};

TEST_P(BadFile, FailsClearlyOrOpensSoundly) {
    const Row& row = GetParam();
    // Each row writes its own file, prefixed "bad-", so rows never share a path.
    const std::string path = fixtures::writeFile(std::string("bad-") + row.name, row.make());
    DisplaySurface panel(320, 240);
    VideoDevice device;
    device.setDisplay(&panel);
    if (row.expect == Expect::Fails) {
        try {
            device.open(path);
            ADD_FAILURE() << "opened";
        } catch (const EMCIDeviceError& e) {
            const std::string m = e.what();
            EXPECT_FALSE(m.empty());
            EXPECT_LE(m.size(), 4096u);
            EXPECT_NE(m.find(row.message), std::string::npos) << m;
        }
        // A failed open must leave the device closed and draw nothing, so the panel's centre keeps
        // the face colour.
        EXPECT_FALSE(device.isOpen());
        EXPECT_EQ(panel.pixel(160, 120), panel.colours().face);
        return;
    }
    ASSERT_NO_THROW(device.open(path));
    EXPECT_TRUE(device.hasVideo());
    EXPECT_GT(device.length(), 0);
    if (row.length >= 0) {
        EXPECT_EQ(device.length(), row.length);
    }
    // Every position can be reached, forwards and back, and what shows is
    // either the frame it should be or the last picture that could be decoded.
    for (int32_t p = 0; p <= device.length(); ++p) {
        device.seek(p);
        const int shown = fixtures::identifyColumn(panel.pixels(), 320, 160, 0, 240);
        EXPECT_GE(shown, 0) << "position " << p << " shows no frame";
        EXPECT_LE(shown, std::min(p, device.length() - 1)) << "position " << p;
    }
    // Back in steps of 7 (30, 23, 16, 9, 2 for length 30), checking only that nothing crashes or
    // hangs.
    for (int32_t p = device.length(); p >= 0; p -= 7) {
        device.seek(p);
    }
    if (row.length >= 0) {
        for (int32_t p = 0; p < device.length(); ++p) {
            // Only rows with a known length need every step to succeed and each frame to show its
            // own number.
            ASSERT_EQ(device.seek(p), kDeviceOk);
            EXPECT_EQ(fixtures::identifyColumn(panel.pixels(), 320, 160, 0, 240), p);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BadFile, testing::ValuesIn(kRows), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        // Test names may hold only letters, digits and underscores, so "riff-garbage.avi" becomes
        // "riff_garbage_avi".
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
});

TEST(BadInput, MissingFilesAndFoldersAreNamed) {
    VideoDevice device;
    const std::string missing = fixtures::dir() + "/there is no such file.avi";
    try {
        device.open(missing);
        FAIL() << "opened";
    } catch (const EMCIDeviceError& e) {
        // The message must both say "cannot be found" and name the full path asked for.
        EXPECT_NE(std::string(e.what()).find("cannot be found"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
    try {
        device.open(fixtures::dir());
        FAIL() << "opened";
    } catch (const EMCIDeviceError& e) {
        EXPECT_NE(std::string(e.what()).find("folder"), std::string::npos) << e.what();
    }
}

TEST(BadInput, LongMessagesAreCutToFourKilobytes) {
    VideoDevice device;
    std::string name = fixtures::dir() + "/";
    for (int i = 0; i < 30; ++i) {
        // Thirty folders of 200 letters each make the path over 6000 bytes, so its message must be
        // cut.
        name += std::string(200, 'a' + i % 26) + "/";
    }
    // The name ends in é, the two-byte UTF-8 sequence C3 A9, so a cut can fall inside a character.
    name += "\xc3\xa9.avi";
    try {
        device.open(name);
        FAIL() << "opened";
    } catch (const EMCIDeviceError& e) {
        const std::string m = e.what();
        EXPECT_LE(m.size(), 4096u);
        // Never half a UTF-8 sequence at the end.
        EXPECT_NE(uint8_t(m.back()) & 0xC0, 0xC0);
    }
}

}  // namespace
