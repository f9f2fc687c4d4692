// SPDX-License-Identifier: GPL-3.0-or-later
// The BMP written as the strips arrive: the same bytes as the image made in memory
// and saved, however the strips come (in bands, passed over, partly outside their
// picture, a run stopped early); and a file that cannot be had, at the start or in
// the middle of the run, fails with the save's own error and leaves the earlier
// file as it was.

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "base/errors.h"
#include "output/bmp/bmp_stream.h"
#include "output/bmp/bmp_writer.h"
#include "slitscan/strip_image_sink.h"
#include "support/faults.h"
#include "support/files.h"
#include "support/temp_folder.h"

using namespace lumirack;
using fixtures::FileSizeLimit;
using fixtures::messageOf;
using fixtures::readFile;
using fixtures::SmallFileSystem;

namespace {

// What the run hands the sinks for one strip.
enum class Shown {
    Whole,   // a picture holding the strip
    None,    // no picture read
    Short,   // a picture with fewer rows than the strip takes
    Narrow,  // a view holding only some of the strip's columns
};

struct Picture {
    std::vector<uint32_t> pixels;
    PictureView view;
};

// Strip `index`'s picture, each pixel naming the strip, its column and its row.
Picture pictureFor(int64_t index, Shown shown, int width, int height, int position) {
    Picture p;
    if (shown == Shown::None) {
        return p;
    }
    if (shown == Shown::Short) {
        height /= 2;
    }
    int left = 0;
    if (shown == Shown::Narrow) {
        left = position + 1;
        width = 1;
    }
    p.pixels.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            p.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                0xFF000000u | uint32_t((index * 37) & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 |
                uint32_t((left + x) & 0xFF);
        }
    }
    p.view = PictureView{width, height, p.pixels.data(), left};
    return p;
}

struct Strips {
    const char* name;
    SlitAxis axis;
    int32_t width;  // w
    int32_t across;
    int32_t room;  // beside the time axis
    int64_t strips;
    int64_t bandStrips;  // what the band's memory holds: 0 for the default band
    // One letter per strip handed in, in order: W(hole), N(one), S(hort), n(arrow),
    // or '-' for a strip passed over; fewer than `strips` for a run stopped early.
    std::string takes;
};

void PrintTo(const Strips& r, std::ostream* os) {
    *os << r.name;
}

constexpr int32_t kPosition = 4;
constexpr int32_t kPictureSide = 16;  // along the slit's axis

// Hands both sinks the same strips.
void feed(const Strips& r, const std::vector<StripSink*>& sinks) {
    const bool columns = r.axis == SlitAxis::Columns;
    const int width = columns ? kPictureSide : r.across;
    const int height = columns ? r.across : kPictureSide;
    for (StripSink* s : sinks) {
        s->begin(r.strips);
    }
    for (std::size_t i = 0; i < r.takes.size(); ++i) {
        const char c = r.takes[i];
        if (c == '-') {
            continue;
        }
        const Shown shown = c == 'N'   ? Shown::None
                            : c == 'S' ? Shown::Short
                            : c == 'n' ? Shown::Narrow
                                       : Shown::Whole;
        const Picture p = pictureFor(int64_t(i), shown, width, height, kPosition);
        for (StripSink* s : sinks) {
            s->take(int64_t(i), p.view);
        }
    }
}

// A band's memory too small for a single strip: it holds one all the same.
constexpr int64_t kUnderAStrip = -1;

std::size_t bandBytesFor(const Strips& r) {
    if (r.bandStrips == 0) {
        return scan::kBmpBandBytes;
    }
    if (r.bandStrips == kUnderAStrip) {
        return 1;
    }
    return std::size_t(r.width) * std::size_t(r.across + r.room) * 4 * std::size_t(r.bandStrips);
}

class BmpStream : public testing::TestWithParam<Strips> {};

TEST_P(BmpStream, WritesTheBytesOfTheImageMadeInMemory) {
    const Strips r = GetParam();
    const fixtures::TempFolder folder("bmp-stream");
    const StripCut cut{r.axis, kPosition, r.width, r.across, r.room};
    StripImageSink memory(cut);
    scan::BmpSink streamed(folder.path("streamed.bmp"), cut, bandBytesFor(r));
    feed(r, {&memory, &streamed});
    streamed.finish();
    saveBmp(*memory.result(), folder.path("memory.bmp"));

    const std::string want = readFile(folder.path("memory.bmp"));
    const std::string got = readFile(folder.path("streamed.bmp"));
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the files differ first at byte "
                             << std::mismatch(got.begin(), got.end(), want.begin()).first -
                                    got.begin();
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"memory.bmp", "streamed.bmp"}));
}

using A = SlitAxis;
INSTANTIATE_TEST_SUITE_P(
    Runs, BmpStream,
    testing::Values(
        Strips{"ColumnsInOneBand", A::Columns, 3, 6, 0, 5, 0, "WWWWW"},
        Strips{"ColumnsInBandsOfTwoTheLastPartial", A::Columns, 3, 6, 0, 7, 2, "WWWWWWW"},
        Strips{"ColumnsInBandsSmallerThanAStrip", A::Columns, 3, 6, 0, 4, kUnderAStrip, "WWWW"},
        Strips{"ColumnsStoppedEarlyTheRestWhite", A::Columns, 3, 6, 0, 9, 2, "WWW"},
        Strips{"ColumnsStoppedBeforeTheFirstStrip", A::Columns, 3, 6, 0, 5, 2, ""},
        Strips{"ColumnsPartPicturesInSlotsWholeOnesFilled", A::Columns, 3, 6, 0, 10, 2,
               "WWNSnWWnSN"},
        Strips{"ColumnsPassedOverStripsWhite", A::Columns, 3, 6, 0, 8, 2, "W-W---WW"},
        Strips{"ColumnsWithRoomBelow", A::Columns, 2, 5, 4, 6, 2, "WWSWnW"},
        Strips{"ColumnsOneWide", A::Columns, 1, 3, 0, 11, 3, "WWWWWWWWWWW"},
        Strips{"NoColumns", A::Columns, 0, 6, 0, 5, 0, "WWWWW"},
        Strips{"NoStrips", A::Columns, 3, 6, 0, 0, 0, ""},
        Strips{"NoRows", A::Columns, 3, 0, 0, 4, 0, "WWWW"},
        Strips{"RowsInBandsOfTwoTheLastPartial", A::Rows, 3, 6, 0, 7, 2, "WWWWWWW"},
        Strips{"RowsStoppedEarlyTheRestWhite", A::Rows, 3, 6, 0, 9, 2, "WWW"},
        Strips{"RowsPartPicturesInSlotsWholeOnesFilled", A::Rows, 3, 6, 0, 10, 2, "WWNSnWWnSN"},
        Strips{"RowsPassedOverStripsWhite", A::Rows, 3, 6, 0, 8, 2, "W-W---WW"},
        Strips{"RowsWithRoomBeside", A::Rows, 2, 5, 4, 6, 2, "WWSWnW"},
        // More rows to a band than one system call takes.
        Strips{"RowsMoreThanACallTakes", A::Rows, 1, 2, 0, 2500, 0, std::string(2500, 'W')}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes this process has sent towards a disk so far: the kernel counts a page
// each time it turns from clean to dirty, so a page written out and then written
// into again counts twice. -1 where the kernel keeps no count.
int64_t bytesDirtied() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value) {
        if (key == "write_bytes:") {
            return value;
        }
    }
    return -1;
}

// Bands whose piece of a row, or whose rows, end within a page: the disk must get
// each page of the file once, after the band that finishes it, not a page half
// written and then again. The strips come slower than the bands are written, as in
// a real run, so that the writer has time to send its pages between bands.
class BmpStreamDisk : public testing::TestWithParam<Strips> {};

TEST_P(BmpStreamDisk, SendsEveryPageOnce) {
    const Strips r = GetParam();
    const fixtures::TempFolder folder("bmp-stream-disk");
    struct statfs fs {};
    ASSERT_EQ(::statfs(folder.path().c_str(), &fs), 0);
    if (fs.f_type == TMPFS_MAGIC || bytesDirtied() < 0) {
        GTEST_SKIP() << "the fixture folder is in memory, or the kernel counts no writes";
    }
    const bool columns = r.axis == SlitAxis::Columns;
    const StripCut cut{r.axis, kPosition, r.width, r.across, r.room};
    // The disk is started every second band, so that it is started many times.
    scan::BmpSink streamed(folder.path("streamed.bmp"), cut, bandBytesFor(r), 2 * bandBytesFor(r));
    const int64_t before = bytesDirtied();
    streamed.begin(r.strips);
    for (int64_t i = 0; i < r.strips; ++i) {
        const Picture p = pictureFor(i, Shown::Whole, columns ? kPictureSide : r.across,
                                     columns ? r.across : kPictureSide, kPosition);
        streamed.take(i, p.view);
        if ((i + 1) % r.bandStrips == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    streamed.finish();
    const int64_t dirtied = bytesDirtied() - before;

    const int64_t page = ::sysconf(_SC_PAGESIZE);
    const int64_t size = int64_t(readFile(folder.path("streamed.bmp")).size());
    const int64_t pages = (size + page - 1) / page;
    // Each page once; the file system's own flushes (a journal commit) may send a
    // page early now and then, so an eighth more is let by. Pages sent half written
    // come to twice the file and more here.
    EXPECT_LE(dirtied, (pages + pages / 8) * page)
        << "the file is " << size << " bytes; " << dirtied << " went towards the disk";
}

INSTANTIATE_TEST_SUITE_P(Bands, BmpStreamDisk,
                         testing::Values(
                             // Rows of 18,000 bytes, each band 300 bytes of every row: a row's
                             // first page, shared with the row before in the file, sent early would
                             // alone come to a fifth more.
                             Strips{"Columns", A::Columns, 3, 37, 0, 1500, 25, ""},
                             // Rows of 4,000 bytes, one to a band.
                             Strips{"Rows", A::Rows, 1, 1000, 0, 300, 1, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 100-strip run of w = 10 across 237 rows: 948,054 bytes.
const StripCut kPanelCut{SlitAxis::Columns, kPosition, 10, 237, 0};
constexpr int64_t kPanelStrips = 100;
const uint64_t kPanelBytes = bmpFileSize(10 * kPanelStrips, 237);

void takeAll(scan::BmpSink& sink) {
    for (int64_t i = 0; i < kPanelStrips; ++i) {
        const Picture p = pictureFor(i, Shown::Whole, kPictureSide, 237, kPosition);
        sink.take(i, p.view);
    }
}

TEST(BmpStreamFaults, AResultOverTheSizeLimitFailsBeforeTheFirstStrip) {
    const fixtures::TempFolder folder("bmp-stream-limit");
    const std::string out = folder.path("out.bmp");
    std::ofstream(out) << "earlier";
    {
        const FileSizeLimit limit(kPanelBytes / 2);
        ASSERT_TRUE(limit.ok());
        scan::BmpSink sink(out, kPanelCut);
        EXPECT_EQ(messageOf([&] { sink.begin(kPanelStrips); }), "Stream write error");
    }
    EXPECT_EQ(readFile(out), "earlier");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.bmp"});
}

// The size limit checks where a write lands, not only how large the file grows: a
// limit lowered once the file is reserved stops the run's writes past it.
TEST(BmpStreamFaults, ASizeLimitReachedDuringTheRunFailsItAndKeepsTheEarlierFile) {
    const fixtures::TempFolder folder("bmp-stream-midway");
    const std::string out = folder.path("out.bmp");
    std::ofstream(out) << "earlier";
    {
        ReplaceGroup group;
        scan::BmpSink sink(out, kPanelCut, 64 << 10);
        sink.begin(kPanelStrips);
        const FileSizeLimit limit(kPanelBytes / 2);
        ASSERT_TRUE(limit.ok());
        EXPECT_EQ(messageOf([&] {
                      takeAll(sink);
                      sink.finish(group);
                  }),
                  "Stream write error");
    }
    EXPECT_EQ(readFile(out), "earlier");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.bmp"});
}

TEST(BmpStreamFaults, AFileSystemTooSmallForTheResultFailsBeforeTheFirstStrip) {
    const fixtures::TempFolder folder("bmp-stream-full");
    const std::string small = folder.path("small");
    const SmallFileSystem fs(small, 256 << 10);
    if (!fs.mounted()) {
        GTEST_SKIP() << "this process may not mount a file system";
    }
    const std::string out = small + "/out.bmp";
    std::ofstream(out) << "earlier";
    {
        scan::BmpSink sink(out, kPanelCut);
        EXPECT_EQ(messageOf([&] { sink.begin(kPanelStrips); }), "Stream write error");
    }
    EXPECT_EQ(readFile(out), "earlier");
    EXPECT_EQ(folder.entries("small"), std::vector<std::string>{"out.bmp"});
}

TEST(BmpStreamTargets, AFullDeviceFailsBeforeTheFirstStrip) {
    const fixtures::TempFolder folder("bmp-stream-device");
    std::string full = folder.path("full");
    if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        full = "/dev/full";
    }
    scan::BmpSink sink(full, kPanelCut);
    EXPECT_EQ(messageOf([&] { sink.begin(kPanelStrips); }), "Stream write error");
    struct stat st {};
    ASSERT_EQ(::lstat(full.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is still there";
}

// A FIFO cannot take the rows at their places: it gets the complete file at the
// end, and nothing is left beside it.
TEST(BmpStreamTargets, AFifoGetsTheWholeFile) {
    const fixtures::TempFolder folder("bmp-stream-fifo");
    const std::string fifo = folder.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = readFile(fifo); });
    {
        scan::BmpSink sink(fifo, kPanelCut, 64 << 10);
        StripImageSink memory(kPanelCut);
        sink.begin(kPanelStrips);
        memory.begin(kPanelStrips);
        takeAll(sink);
        for (int64_t i = 0; i < kPanelStrips; ++i) {
            const Picture p = pictureFor(i, Shown::Whole, kPictureSide, 237, kPosition);
            memory.take(i, p.view);
        }
        sink.finish();
        reader.join();
        saveBmp(*memory.result(), folder.path("memory.bmp"));
    }
    EXPECT_EQ(got.size(), kPanelBytes);
    EXPECT_TRUE(got == readFile(folder.path("memory.bmp")));
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"fifo", "memory.bmp"}));
}

}  // namespace
