// SPDX-License-Identifier: GPL-3.0-or-later
// lumirack-scan --join against pieces it must not trust or cannot join right: headers
// edited to claim more than their files hold, refused in a small join's memory; one file
// twice, bands beside the strips, a moving slit that starts again, a TIFF to be shown
// turned; CSV numbers at the ends of 64 bits; more pieces than may be open at once.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/scan_run.h"
#include "support/bmp_fields.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"
#include "support/tiff_pages.h"

namespace fs = std::filesystem;

namespace {

using scantest::lossless;
using scantest::Outcome;
using scantest::scan;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A 32-bit number into the bytes at `at`, least significant first unless `big`.
void put32(std::string& b, std::size_t at, uint32_t v, bool big = false) {
    for (int i = 0; i < 4; ++i) {
        b[at + std::size_t(i)] = char(v >> (big ? 24 - 8 * i : 8 * i));
    }
}

// Sets a tag of the first page of a little-endian classic TIFF that holds one
// value (as the scanner's small pieces hold their size, orientation and one
// tile's byte count) to `value`, as a LONG.
void setTiffTag(const std::string& path, uint16_t tag, uint32_t value) {
    std::string b = fixtures::readFile(path);
    ASSERT_EQ(b.substr(0, 4), std::string("II*\0", 4)) << path;
    const std::size_t ifd = fixtures::le32(b, 4);
    const uint32_t entries = fixtures::le(b, ifd, 2);
    for (uint32_t k = 0; k < entries; ++k) {
        const std::size_t e = ifd + 2 + 12 * std::size_t(k);
        if (fixtures::le(b, e, 2) == tag) {
            ASSERT_EQ(fixtures::le32(b, e + 4), 1u) << "tag " << tag << " holds several values";
            b[e + 2] = 4;  // LONG
            b[e + 3] = 0;
            put32(b, e + 8, value);
            writeFile(path, b);
            return;
        }
    }
    FAIL() << "no tag " << tag << " in " << path;
}

// A run over frames from .. to into dir/NAME.ext, its CSV beside it when asked.
std::string piece(const fixtures::TempFolder& dir, std::vector<std::string> options, int from,
                  int to, const std::string& name, const std::string& ext, bool csv = true,
                  const std::string& video = lossless(320, 240, 12)) {
    options.insert(options.end(), {"--from", std::to_string(from), "--to", std::to_string(to)});
    if (csv) {
        options.insert(options.end(), {"--timecodes", dir.path(name + ".csv")});
    }
    options.insert(options.end(), {video, dir.path(name + ext)});
    const Outcome r = scan(options);
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    return dir.path(name + ext);
}

const std::vector<std::string> kSmall{"--native", "-w", "4"};

// How a lumirack-scan process ended, and the most memory it was seen to hold.
struct Ended {
    int status = -1;  // the exit status, or -1 for a signal or no end in time
    long peakKib = 0;
    std::string err;
};

// The most memory the scanner's process has held since the scanner started (the
// kernel's count for the process as a whole takes in this one's, forked), or 0
// before it has started or once it has ended.
long peakOf(pid_t pid) {
    static const fs::path scanner = fs::canonical(LUMIRACK_SCAN_BINARY);
    std::error_code error;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) != scanner) {
        return 0;
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long kib = 0;
    while (status >> key) {
        if (key == "VmHWM:" && status >> kib) {
            return kib;
        }
    }
    return 0;
}

// Runs the scanner as a process of its own, with at most `openFiles` descriptors
// (0: as this process has) and, where a sanitizer does not need the address space
// for itself, at most 1 GiB of it: an allocation of what an edited header claims
// then fails rather than taking the machine's memory.
Ended runScanner(const fixtures::TempFolder& dir, const std::vector<std::string>& args,
                 rlim_t openFiles = 0, rlim_t fileSize = RLIM_INFINITY) {
    const std::string errPath = dir.path("stderr.txt");
    std::vector<std::string> argv{LUMIRACK_SCAN_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, 2);
        ::close(err);
        if (kAddressSanitizer) {
            ::setenv("ASAN_OPTIONS", "max_allocation_size_mb=1024:allocator_may_return_null=1", 1);
        } else {
            const rlimit space{rlim_t(1) << 30, rlim_t(1) << 30};
            ::setrlimit(RLIMIT_AS, &space);
        }
        if (openFiles > 0) {
            const rlimit files{openFiles, openFiles};
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        const rlimit size{fileSize, fileSize};
        ::setrlimit(RLIMIT_FSIZE, &size);
        std::vector<char*> c;
        for (std::string& a : argv) {
            c.push_back(a.data());
        }
        c.push_back(nullptr);
        ::execv(c[0], c.data());
        ::_exit(127);
    }
    Ended e;
    if (pid < 0) {
        return e;  // no status: the test fails on it
    }
    int status = 0;
    // A join that does not end in minutes has gone wrong: it is stopped, not waited for.
    for (int waited = 0;; ++waited) {
        e.peakKib = std::max(e.peakKib, peakOf(pid));
        const pid_t got = ::waitpid(pid, &status, waited >= 240 * 100 ? 0 : WNOHANG);
        if (got == pid) {
            break;
        }
        if (waited == 240 * 100) {
            ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    e.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    e.err = fixtures::readFile(errPath);
    fs::remove(errPath);
    return e;
}

// The most a join of pieces of a few kilobytes may hold: the program and its
// libraries, whatever the pieces' headers claim.
constexpr long kFlatKib = 256 * 1024;

struct Hostile {
    const char* name;
    std::string ext;
    // Makes the pieces in `dir` from real ones, edited; gives the pieces' arguments.
    std::vector<std::string> (*pieces)(const fixtures::TempFolder& dir);
    std::string message;
};

void PrintTo(const Hostile& h, std::ostream* os) {
    *os << h.name;
}

// Two pieces of one tile (24 x 240) each claiming 4,000,000 rows.
std::vector<std::string> tiffLength(const fixtures::TempFolder& d) {
    const std::vector<std::string> p{piece(d, kSmall, 0, 5, "a", ".tif"),
                                     piece(d, kSmall, 6, 11, "b", ".tif")};
    for (const std::string& f : p) {
        setTiffTag(f, TIFFTAG_IMAGELENGTH, 4'000'000);
    }
    return p;
}

std::vector<std::string> tiffTileBytes(const fixtures::TempFolder& d) {
    const std::string b = piece(d, kSmall, 6, 11, "b", ".tif");
    setTiffTag(b, TIFFTAG_TILEBYTECOUNTS, 3'389'459'396u);
    return {piece(d, kSmall, 0, 5, "a", ".tif"), b};
}

std::vector<std::string> pngChunkLength(const fixtures::TempFolder& d) {
    const std::string b = piece(d, kSmall, 6, 11, "b", ".png");
    std::string bytes = fixtures::readFile(b);
    const std::size_t idat = bytes.find("IDAT");
    put32(bytes, idat - 4, 0xFFFFFFF0u, true);
    writeFile(b, bytes);
    return {piece(d, kSmall, 0, 5, "a", ".png"), b};
}

// Two headers alone, their sizes saying 16000 x 30000 as a BMP of that size would.
std::vector<std::string> bmpHeadersAlone(const fixtures::TempFolder& d) {
    std::vector<std::string> p{piece(d, kSmall, 0, 5, "a", ".bmp", false),
                               piece(d, kSmall, 6, 11, "b", ".bmp", false)};
    for (const std::string& f : p) {
        std::string bytes = fixtures::readFile(f).substr(0, 54);
        put32(bytes, 2, 54 + 16000u * 30000u * 4);
        put32(bytes, 18, 16000);
        put32(bytes, 22, 30000);
        put32(bytes, 34, 16000u * 30000u * 4);
        writeFile(f, bytes);
    }
    return p;
}

// Two PNG headers of 100000 x 2000, cut to 53 bytes.
std::vector<std::string> pngHeadersAlone(const fixtures::TempFolder& d) {
    std::vector<std::string> p{piece(d, kSmall, 0, 5, "a", ".png", false),
                               piece(d, kSmall, 6, 11, "b", ".png", false)};
    for (const std::string& f : p) {
        std::string bytes = fixtures::readFile(f).substr(0, 53);
        put32(bytes, 16, 100000, true);
        put32(bytes, 20, 2000, true);
        writeFile(f, bytes);
    }
    return p;
}

// Whole PNG pieces whose header claims far more rows than their data can hold.
std::vector<std::string> pngRowsClaimed(const fixtures::TempFolder& d) {
    std::vector<std::string> p{piece(d, kSmall, 0, 5, "a", ".png", false),
                               piece(d, kSmall, 6, 11, "b", ".png", false)};
    for (const std::string& f : p) {
        std::string bytes = fixtures::readFile(f);
        put32(bytes, 20, 1'000'000, true);
        writeFile(f, bytes);
    }
    return p;
}

// A piece 1000 columns wide whose header says 990, its size fields left as they were.
std::vector<std::string> bmpWidthEdited(const fixtures::TempFolder& d) {
    const std::vector<std::string> wide{"--native", "-w", "100"};
    const std::string b = piece(d, wide, 2, 11, "b", ".bmp", false);
    std::string bytes = fixtures::readFile(b);
    EXPECT_EQ(fixtures::le32(bytes, 18), 1000u);
    put32(bytes, 18, 990);
    writeFile(b, bytes);
    return {piece(d, wide, 0, 1, "a", ".bmp", false), b};
}

class ScanJoinHostile : public testing::TestWithParam<Hostile> {};

TEST_P(ScanJoinHostile, AreRefusedBeforeWhatTheyClaimIsMade) {
    const Hostile& c = GetParam();
    const fixtures::TempFolder dir("scan-join-hostile");
    std::vector<std::string> args{"--join", dir.path("out" + c.ext)};
    for (const std::string& p : c.pieces(dir)) {
        args.push_back(p);
    }
    if (HasFailure()) {
        return;
    }
    const std::vector<std::string> before = dir.entries();
    const Ended e = runScanner(dir, args);
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_NE(e.err.find(c.message), std::string::npos) << e.err;
    EXPECT_LT(e.peakKib, kFlatKib) << "the join held " << e.peakKib / 1024 << " MiB";
    EXPECT_EQ(dir.entries(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, ScanJoinHostile,
    testing::Values(
        Hostile{"TiffImageLength", ".tif", tiffLength,
                "a.tif is not a TIFF file that can be read: its 24 x 4000000 pixels cannot come "
                "from a file of "},
        Hostile{"TiffTileByteCount", ".tif", tiffTileBytes,
                "b.tif is not a TIFF file that can be read: tile 0 claims 3389459396 bytes"},
        Hostile{"PngChunkLength", ".png", pngChunkLength,
                "b.png is not a PNG file that can be read: a chunk claims 4294967280 bytes, more "
                "than PNG allows"},
        Hostile{"BmpHeadersAlone", ".bmp", bmpHeadersAlone,
                "a.bmp is cut short: its 16000 x 30000 pixels take 1920000000 bytes, and it "
                "holds 0 bytes"},
        Hostile{"PngHeadersAlone", ".png", pngHeadersAlone, "a.png is cut short"},
        Hostile{"PngRowsClaimed", ".png", pngRowsClaimed,
                "a.png is not a PNG file that can be read: its 24 x 1000000 pixels cannot come "
                "from "},
        Hostile{"BmpWidthEdited", ".bmp", bmpWidthEdited,
                "b.bmp is not a BMP file whose header agrees with itself: its width and height "
                "(990 x 240) make 950400 bytes of pixels, its size fields say 960000 bytes"}),
    [](const testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

// Pieces that are what the scanner writes, but that no join makes into the file
// of a single run.
struct Unjoinable {
    const char* name;
    std::string ext;
    std::vector<std::string> (*pieces)(const fixtures::TempFolder& dir);
    std::string message;
};

void PrintTo(const Unjoinable& u, std::ostream* os) {
    *os << u.name;
}

std::vector<std::string> sameTwice(const fixtures::TempFolder& d) {
    const std::string a = piece(d, kSmall, 0, 5, "a", ".bmp", false);
    return {a, a};
}

std::vector<std::string> hardLinked(const fixtures::TempFolder& d) {
    const std::string a = piece(d, kSmall, 0, 5, "a", ".png", false);
    fs::create_hard_link(a, d.path("again.png"));
    return {a, d.path("again.png")};
}

std::vector<std::string> timeScaleBmp(const fixtures::TempFolder& d) {
    const std::vector<std::string> o{"--time-scale", "--native", "-w", "30"};
    return {piece(d, o, 0, 5, "a", ".bmp"), piece(d, o, 6, 11, "b", ".bmp")};
}

std::vector<std::string> timeScalePng(const fixtures::TempFolder& d) {
    const std::vector<std::string> o{"--time-scale", "--native", "-w", "30"};
    return {piece(d, o, 0, 5, "a", ".png", false), piece(d, o, 6, 11, "b", ".png", false)};
}

// Each piece's slit moves from column 0 to 200 again.
std::vector<std::string> slitStartsAgain(const fixtures::TempFolder& d) {
    const std::vector<std::string> o{"--native", "-w", "4", "--slit-x", "0:200"};
    return {piece(d, o, 0, 5, "a", ".bmp"), piece(d, o, 6, 11, "b", ".bmp")};
}

std::vector<std::string> turnedTiff(const fixtures::TempFolder& d) {
    const std::string b = piece(d, kSmall, 6, 11, "b", ".tif");
    setTiffTag(b, TIFFTAG_ORIENTATION, ORIENTATION_BOTRIGHT);
    return {piece(d, kSmall, 0, 5, "a", ".tif"), b};
}

// The first piece's last frame as the largest 64-bit number: not a gap before
// frame 6, which the piece overlaps.
std::vector<std::string> lastFrameAtTheEnd(const fixtures::TempFolder& d) {
    const std::string a = piece(d, kSmall, 0, 5, "a", ".bmp");
    std::string csv = fixtures::readFile(d.path("a.csv"));
    const std::size_t row = csv.rfind("\n5,20,5,");
    csv.replace(row + 6, 1, "9223372036854775807");
    writeFile(d.path("a.csv"), csv);
    return {a, piece(d, kSmall, 6, 11, "b", ".bmp")};
}

// Two strips whose step is 5000000000000000000 columns: 2 of them are past any
// 64-bit number.
std::vector<std::string> hugeStep(const fixtures::TempFolder& d) {
    const std::string a = piece(d, kSmall, 0, 1, "a", ".bmp");
    std::string csv = fixtures::readFile(d.path("a.csv"));
    const std::size_t row = csv.find("\n1,4,");
    csv.replace(row + 3, 1, "5000000000000000000");
    writeFile(d.path("a.csv"), csv);
    return {a, piece(d, kSmall, 2, 11, "b", ".bmp")};
}

class ScanJoinUnjoinable : public testing::TestWithParam<Unjoinable> {};

TEST_P(ScanJoinUnjoinable, AreRefusedWithWhy) {
    const Unjoinable& c = GetParam();
    const fixtures::TempFolder dir("scan-join-unjoinable");
    std::vector<std::string> args{"--join", dir.path("out" + c.ext)};
    for (const std::string& p : c.pieces(dir)) {
        args.push_back(p);
    }
    const std::vector<std::string> before = dir.entries();
    const Outcome r = scan(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(dir.entries(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, ScanJoinUnjoinable,
    testing::Values(
        Unjoinable{"SameFileTwice", ".bmp", sameTwice, "a.bmp are one file, given twice"},
        Unjoinable{"SameFileByTwoNames", ".png", hardLinked, "again.png are one file, given twice"},
        Unjoinable{"TimeScaleBmp", ".bmp", timeScaleBmp,
                   "a.bmp has a band drawn beside its strips (--time-scale or --audio)"},
        Unjoinable{"TimeScalePng", ".png", timeScalePng,
                   "a.png has a band drawn beside its strips (--time-scale or --audio)"},
        Unjoinable{"MovingSlitStartsAgain", ".bmp", slitStartsAgain,
                   "the moving slit does not go on from piece to piece: strip 1 of "},
        Unjoinable{"TiffTurned", ".tif", turnedTiff, "(its Orientation is 3)"},
        Unjoinable{"LastFrameAtTheEndOfNumbers", ".bmp", lastFrameAtTheEnd,
                   "frames 6 to 11 are in both (an overlap"},
        Unjoinable{"StepPastAnyNumber", ".bmp", hugeStep, "a.csv does not describe "}),
    [](const testing::TestParamInfo<Unjoinable>& info) { return std::string(info.param.name); });

TEST(ScanJoinMovingSlit, JoinsPiecesWhoseSlitGoesOnIntoTheSingleRunsFile) {
    const fixtures::TempFolder dir("scan-join-moving");
    const std::string video = lossless(640, 360, 12);
    const auto moving = [](const char* path) {
        return std::vector<std::string>{"--native", "-w", "10", "--slit-x", path};
    };
    // 0 to 330 over 12 strips moves 30 a strip: 0 .. 150, then 180 .. 330.
    const std::string whole = piece(dir, moving("0:330"), 0, 11, "whole", ".bmp", true, video);
    const std::string a = piece(dir, moving("0:150"), 0, 5, "a", ".bmp", true, video);
    const std::string b = piece(dir, moving("180:330"), 6, 11, "b", ".bmp", true, video);
    const Outcome r =
        scan({"--join", dir.path("joined.bmp"), a, b, "--timecodes", dir.path("joined.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fixtures::readFile(dir.path("joined.bmp")) == fixtures::readFile(whole));
    EXPECT_EQ(fixtures::readFile(dir.path("joined.csv")),
              fixtures::readFile(dir.path("whole.csv")));
}

// The joined BMP's size is known to the byte: a file that cannot be had is refused
// before the pieces are read, as a run refuses before its first step.
TEST(ScanJoinRoom, ABmpLargerThanMayBeWrittenIsRefusedFirst) {
    const fixtures::TempFolder dir("scan-join-room");
    const std::vector<std::string> args{"--join", dir.path("out.bmp"),
                                        piece(dir, kSmall, 0, 5, "a", ".bmp"),
                                        piece(dir, kSmall, 6, 11, "b", ".bmp")};
    const std::vector<std::string> before = dir.entries();
    // 48 x 240 pixels take 46,134 bytes.
    const Ended e = runScanner(dir, args, 0, 40000);
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_NE(e.err.find("Stream write error: the joined file needs 46134 bytes, more than "
                         "this process may write to a file (40000 bytes)"),
              std::string::npos)
        << e.err;
    EXPECT_EQ(dir.entries(), before);
}

// 1,100 pieces of one column, under a limit of 1,024 open files: each is opened
// when it is read, and closed before the next.
class ScanJoinMany : public testing::TestWithParam<const char*> {};

TEST_P(ScanJoinMany, PiecesAreOpenOneAtATime) {
    const std::string ext = GetParam();
    const fixtures::TempFolder dir("scan-join-many");
    const std::string one = piece(dir, {"--native", "-w", "1"}, 3, 3, "one", ext, false);
    constexpr int kPieces = 1100;
    std::vector<std::string> args{"--join", dir.path("joined" + ext)};
    for (int k = 0; k < kPieces; ++k) {
        const std::string name = std::to_string(k);
        args.push_back(dir.path("p" + name + ext));
        fs::copy_file(one, args.back());
    }
    const Ended e = runScanner(dir, args, 1024);
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.err, "");
    const std::string joined = fixtures::readFile(dir.path("joined" + ext));
    if (ext == ".bmp") {
        const std::string column = fixtures::readFile(one);
        ASSERT_EQ(fixtures::le32(joined, 18), uint32_t(kPieces));
        for (int y = 0; y < 240; y += 7) {
            for (int x = 0; x < kPieces; x += 13) {
                ASSERT_EQ(fixtures::bmpPixel(joined, x, y), fixtures::bmpPixel(column, 0, y))
                    << x << "," << y;
            }
        }
    } else if (ext == ".tif") {
        const tifftest::File got = tifftest::readTiff(dir.path("joined.tif"));
        const tifftest::File column = tifftest::readTiff(one);
        ASSERT_EQ(got.error, "");
        ASSERT_FALSE(got.pages.empty());
        ASSERT_EQ(got.pages[0].width, uint32_t(kPieces));
        for (uint32_t y = 0; y < 240; y += 7) {
            for (uint32_t x = 0; x < uint32_t(kPieces); x += 13) {
                ASSERT_EQ(got.pages[0].pixel(x, y), column.pages[0].pixel(0, y)) << x << "," << y;
            }
        }
    } else {
        ASSERT_GE(joined.size(), 24u);
        EXPECT_EQ(uint8_t(joined[18]) << 8 | uint8_t(joined[19]), kPieces) << "IHDR's width";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ScanJoinMany, testing::Values(".bmp", ".png", ".tif"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 1);
                         });

}  // namespace
