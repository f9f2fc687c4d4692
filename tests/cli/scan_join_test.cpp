// SPDX-License-Identifier: GPL-3.0-or-later
// lumirack-scan --join: the results of consecutive --from/--to runs joined into the
// very file of one run over the whole stretch (every TIFF page, BMP, PNG, and the
// CSV), with the pieces cut on and off the TIFF tiles' edges; and the pieces it
// refuses, before it writes anything.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/scan_run.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"
#include "support/tiff_pages.h"

namespace fs = std::filesystem;

namespace {

using scantest::lossless;
using scantest::Outcome;
using scantest::scan;

// A run over frames from .. to into dir/NAME.ext, its CSV beside it as NAME.csv.
std::string runPiece(const fixtures::TempFolder& dir, const std::string& video,
                     std::vector<std::string> options, int from, int to, const std::string& name,
                     const std::string& ext) {
    // Options arrive by value, so the caller's vector is untouched; the range, the CSV path and
    // then the input and output go last. For example, from 0, to 7, name piece-0 and ext .tif give
    // --from 0 --to 7 --timecodes dir/piece-0.csv video dir/piece-0.tif.
    options.insert(options.end(),
                   {"--from", std::to_string(from), "--to", std::to_string(to), "--timecodes",
                    dir.path(name + ".csv"), video, dir.path(name + ext)});
    const Outcome r = scan(options);
    // EXPECT rather than ASSERT, so a failed run is recorded but the output path is still returned
    // and the caller goes on to compare or join.
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    return dir.path(name + ext);
}

// Pieces from frame 0 and from each of `starts` on, to the last of `frames`.
std::vector<std::string> runPieces(const fixtures::TempFolder& dir, const std::string& video,
                                   const std::vector<std::string>& options, int frames,
                                   const std::vector<int>& starts, const std::string& ext) {
    std::vector<std::string> pieces;
    // Makes starts.size() + 1 pieces, each ending one frame before the next begins. With 41 frames
    // and starts {8, 24}, the pieces are 0..7, 8..23 and 24..40. They are contiguous only while
    // starts ascend strictly within 1..frames-1.
    for (std::size_t i = 0; i <= starts.size(); ++i) {
        const int from = i == 0 ? 0 : starts[i - 1];
        const int to = i == starts.size() ? frames - 1 : starts[i] - 1;
        pieces.push_back(
            runPiece(dir, video, options, from, to, "piece-" + std::to_string(i), ext));
    }
    return pieces;
}

// Every page of the TIFF files alike: size, the tags that matter, and every pixel.
testing::AssertionResult samePages(const tifftest::File& got, const tifftest::File& want,
                                   std::size_t pages) {
    // Both read errors go into the message together, so a failure to read either file shows why.
    if (!got.error.empty() || !want.error.empty()) {
        return testing::AssertionFailure() << got.error << want.error;
    }
    // Both files must hold exactly the expected page count, not merely the same count as each
    // other.
    if (got.pages.size() != pages || want.pages.size() != pages) {
        return testing::AssertionFailure()
               << got.pages.size() << " and " << want.pages.size() << " pages instead of " << pages;
    }
    if (got.bigTiff != want.bigTiff) {
        return testing::AssertionFailure() << "one is BigTIFF, the other not";
    }
    // Tags are compared before pixels, so the pixel walk only runs on pages of the same width and
    // height.
    for (std::size_t k = 0; k < pages; ++k) {
        const tifftest::Page& g = got.pages[k];
        const tifftest::Page& w = want.pages[k];
        if (g.width != w.width || g.height != w.height || g.subfileType != w.subfileType ||
            g.compression != w.compression || g.predictor != w.predictor ||
            g.tileWidth != w.tileWidth || g.tileLength != w.tileLength) {
            return testing::AssertionFailure()
                   << "page " << k << " is " << g.width << " x " << g.height << " instead of "
                   << w.width << " x " << w.height << ", or its tags differ";
        }
        // Finds the first differing byte. Dividing its offset by 3 gives the pixel index, three
        // bytes per pixel. For example, byte 3845 on a 640-wide page is pixel 1281, reported as
        // 1,2.
        const auto at = std::mismatch(g.rgb.begin(), g.rgb.end(), w.rgb.begin());
        if (at.first != g.rgb.end()) {
            const std::size_t i = std::size_t(at.first - g.rgb.begin()) / 3;
            return testing::AssertionFailure()
                   << "page " << k << " differs at pixel " << i % g.width << "," << i / g.width;
        }
    }
    return testing::AssertionSuccess();
}

// One parameterised join. The strip file of a run is as wide as its frames times -w, which is how
// the instantiation's column counts are worked out.
struct JoinCase {
    const char* name;
    std::vector<std::string> options;  // every run's, before --from and --to
    std::string ext;
    // Handed to lossless() to make the video that every run of the case reads.
    int w, h, frames;         // the lossless fixture
    std::vector<int> starts;  // the frames the pieces after the first begin with
    // Only read for TIFF cases, where samePages needs the page count. The other formats keep the
    // default.
    std::size_t pages = 1;    // of a TIFF
};

// Makes gtest print a case by its name rather than dumping the struct's bytes.
void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanJoin : public testing::TestWithParam<JoinCase> {};

// Runs the whole range once as the reference, then the same range as pieces. It joins the pieces
// and requires the joined image and CSV to equal the reference's bytes.
TEST_P(ScanJoin, MakesTheFileAndTheCsvOfASingleRun) {
    const JoinCase& c = GetParam();
    const fixtures::TempFolder dir("scan-join");
    const std::string video = lossless(c.w, c.h, c.frames);
    const std::string whole = runPiece(dir, video, c.options, 0, c.frames - 1, "whole", c.ext);
    // The output comes first, then the pieces in frame order. Their CSVs are not named, so they
    // are taken from beside each piece.
    std::vector<std::string> args{"--join", dir.path("joined" + c.ext)};
    for (const std::string& p : runPieces(dir, video, c.options, c.frames, c.starts, c.ext)) {
        args.push_back(p);
    }
    args.insert(args.end(), {"--timecodes", dir.path("joined.csv")});
    const Outcome r = scan(args);
    // A successful join is silent: nothing on standard output or standard error.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");

    // TIFFs are first decoded page by page, so a mismatch names the page and pixel before the
    // coarser byte comparison runs.
    if (c.ext == ".tif") {
        EXPECT_TRUE(samePages(tifftest::readTiff(dir.path("joined.tif")), tifftest::readTiff(whole),
                              c.pages));
    }
    // The same writer, handed the same pixels, writes the same bytes.
    EXPECT_TRUE(fixtures::readFile(dir.path("joined" + c.ext)) == fixtures::readFile(whole))
        << "the joined file is not the single run's, byte for byte";
    // The joined CSV must equal the single run's, not just the pieces' rows placed one after
    // another.
    EXPECT_EQ(fixtures::readFile(dir.path("joined.csv")),
              fixtures::readFile(dir.path("whole.csv")));
    // Nothing but the files asked for: no temporary left behind.
    std::vector<std::string> want{"joined" + c.ext, "joined.csv", "whole" + c.ext, "whole.csv"};
    // Mirrors runPieces' naming: one image and one CSV for each of the starts.size() + 1 pieces.
    for (std::size_t i = 0; i <= c.starts.size(); ++i) {
        want.push_back("piece-" + std::to_string(i) + c.ext);
        want.push_back("piece-" + std::to_string(i) + ".csv");
    }
    // Sorted so the comparison does not depend on the order the names were added here.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(dir.entries(), want);
}

// Column counts are frames times -w. For TiffTwoPiecesOnTileEdges, 16 × 64 = 1024 columns, and the
// second piece begins at frame 8, column 8 × 64 = 512. For TiffThreePiecesOffTileEdges, starts {3,
// 4} leave a middle piece of one frame, columns 90 to 119. The last TIFF field is the page count.
INSTANTIATE_TEST_SUITE_P(
    Pieces, ScanJoin,
    testing::Values(
        // 1024 x 360 and 512 x 180; the pieces meet at column 512, a tile's edge.
        JoinCase{
            "TiffTwoPiecesOnTileEdges", {"--native", "-w", "64"}, ".tif", 640, 360, 16, {8}, 2},
        // 1312 columns: pieces of 256, 512 and 544, the last ending inside a tile.
        JoinCase{"TiffThreePiecesOnTileEdges",
                 {"--native", "-w", "32"},
                 ".tif",
                 640,
                 360,
                 41,
                 {8, 24},
                 2},
        // 1300 columns, the pieces meeting at 500, inside a tile.
        JoinCase{
            "TiffTwoPiecesOffTileEdges", {"--native", "-w", "100"}, ".tif", 640, 360, 13, {5}, 2},
        // 1200 columns; the middle piece one strip of 30, within one tile with both
        // its neighbours.
        JoinCase{"TiffThreePiecesOffTileEdges",
                 {"--native", "-w", "30"},
                 ".tif",
                 640,
                 360,
                 40,
                 {3, 4},
                 2},
        // Taller than a tile: 2 rows of tiles, the last partly white below.
        JoinCase{"TiffTallerThanATile", {"--native", "-w", "90"}, ".tif", 320, 400, 12, {2, 7}, 2},
        JoinCase{"TiffPanel", {"-w", "100"}, ".tif", 320, 240, 12, {7}, 2},
        JoinCase{"TiffBarcode", {"--native", "--barcode"}, ".tif", 320, 240, 12, {6}, 1},
        JoinCase{"BmpTwoPieces", {"--native", "-w", "3"}, ".bmp", 640, 360, 12, {6}},
        JoinCase{"BmpPanelThreePieces", {"-w", "7"}, ".bmp", 320, 240, 12, {3, 4}},
        JoinCase{"BmpRows", {"--native", "-w", "4", "--slit-y", "100"}, ".bmp", 320, 240, 12, {5}},
        JoinCase{"PngThreePieces", {"--native", "-w", "5"}, ".png", 640, 360, 12, {2, 9}},
        JoinCase{"PngRows", {"-w", "3", "--slit-y", "20"}, ".png", 320, 240, 12, {4, 10}},
        JoinCase{"PngFoldedByMax",
                 {"--native", "--slit-x", "0", "-w", "64", "--reduce", "max"},
                 ".png",
                 640,
                 360,
                 12,
                 {4}}),
    [](const testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

// CSVs named explicitly after each piece are used wherever they lie. A join with no CSVs at all
// still produces the image.
TEST(ScanJoinCsvs, TakesEachPiecesCsvWhereverItIsNamedAndJoinsWithoutAny) {
    const fixtures::TempFolder dir("scan-join-csvs");
    const std::string video = lossless(640, 360, 12);
    const std::vector<std::string> options{"--native", "-w", "100"};
    const std::string whole = runPiece(dir, video, options, 0, 11, "whole", ".tif");
    const std::vector<std::string> pieces = runPieces(dir, video, options, 12, {5}, ".tif");
    // Moving the CSVs away from their pieces, one with an upper-case extension, means they can
    // only be found because they are named.
    fs::create_directory(dir.path("times"));
    fs::rename(dir.path("piece-0.csv"), dir.path("times/first.CSV"));
    fs::rename(dir.path("piece-1.csv"), dir.path("times/second.csv"));

    // Each CSV follows its own piece on the command line.
    const Outcome given =
        scan({"--join", dir.path("given.tif"), pieces[0], dir.path("times/first.CSV"), pieces[1],
              dir.path("times/second.csv"), "--timecodes", dir.path("given.csv")});
    ASSERT_EQ(given.status, 0) << given.err;
    EXPECT_TRUE(fixtures::readFile(dir.path("given.tif")) == fixtures::readFile(whole));
    EXPECT_EQ(fixtures::readFile(dir.path("given.csv")), fixtures::readFile(dir.path("whole.csv")));

    // No CSV beside them: the frames cannot be checked, but the image joins.
    const Outcome bare = scan({"--join", "--tiff", dir.path("bare.img"), pieces[0], pieces[1]});
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_TRUE(fixtures::readFile(dir.path("bare.img")) == fixtures::readFile(whole));
}

// The gaps video's empty chunks show the picture before again: a piece that begins
// on one says so in its first row, as the single run does, and the joined CSV is
// the single run's at every cut.
TEST(ScanJoinCsvs, PiecesBeginningOnARepeatedPictureSaySo) {
    const fixtures::TempFolder dir("scan-join-gaps");
    const std::string video = scantest::gaps();
    // Each range is run once with and once without --native. Both share the folder, so each pass
    // overwrites the files of the last.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--native", "-w", "3"}, std::vector<std::string>{"-w", "2"}}) {
        // The gaps video is scanned as 26 frames, 0 to 25.
        const std::string whole = runPiece(dir, video, options, 0, 25, "whole", ".bmp");
        // Frames 7 and 13 are empty chunks, frame 20 a picture of its own.
        const std::vector<std::string> pieces =
            runPieces(dir, video, options, 26, {7, 13, 20}, ".bmp");
        // piece-1 begins on frame 7, an empty chunk, and piece-3 on frame 20, a picture of its
        // own. Each piece's CSV must hold the expected row for its first frame.
        EXPECT_NE(fixtures::readFile(dir.path("piece-1.csv")).find("\n0,0,7,0.280,1,0.280\n"),
                  std::string::npos);
        EXPECT_NE(fixtures::readFile(dir.path("piece-3.csv")).find("\n0,0,20,0.800,0,0.800\n"),
                  std::string::npos);
        // Joined as in the parameterised test, with the CSVs found beside the pieces.
        std::vector<std::string> args{"--join", dir.path("joined.bmp")};
        args.insert(args.end(), pieces.begin(), pieces.end());
        args.insert(args.end(), {"--timecodes", dir.path("joined.csv")});
        const Outcome r = scan(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fixtures::readFile(dir.path("joined.bmp")) == fixtures::readFile(whole));
        EXPECT_EQ(fixtures::readFile(dir.path("joined.csv")),
                  fixtures::readFile(dir.path("whole.csv")));
    }
}

// A join that must be refused: the case makes its pieces in `dir` and gives the
// --join command's arguments after OUTPUT (dir/out.EXT).
struct Refusal {
    // The name is printed by PrintTo and used as the test's name.
    const char* name;
    std::string ext;  // the output's
    // Makes the pieces in dir from the video and returns everything that follows the output on the
    // --join command line.
    std::vector<std::string> (*pieces)(const fixtures::TempFolder& dir, const std::string& video);
    // Only a substring is required, so the rest of the message may change.
    std::string message;  // what standard error must hold
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

// Most refusal cases use these 4-column native strips, so a case differs from a good join only in
// what it sets out to break.
const std::vector<std::string> kNative{"--native", "-w", "4"};

// Frames 5 and 6 are left out between the pieces, matching the gap message.
std::vector<std::string> gap(const fixtures::TempFolder& d, const std::string& v) {
    return {runPiece(d, v, kNative, 0, 4, "a", ".tif"),
            runPiece(d, v, kNative, 7, 11, "b", ".tif")};
}

// Frames 5 and 6 fall in both pieces.
std::vector<std::string> overlap(const fixtures::TempFolder& d, const std::string& v) {
    return {runPiece(d, v, kNative, 0, 6, "a", ".bmp"),
            runPiece(d, v, kNative, 5, 11, "b", ".bmp")};
}

// The later frames come first on the command line.
std::vector<std::string> outOfOrder(const fixtures::TempFolder& d, const std::string& v) {
    return {runPiece(d, v, kNative, 6, 11, "a", ".png"),
            runPiece(d, v, kNative, 0, 5, "b", ".png")};
}

// The second piece is made without --native, which gives it another height.
std::vector<std::string> heights(const fixtures::TempFolder& d, const std::string& v) {
    return {runPiece(d, v, kNative, 0, 5, "a", ".tif"),
            runPiece(d, v, {"-w", "4"}, 6, 11, "b", ".tif")};
}

// Same frames and strips, but a BMP followed by a PNG.
std::vector<std::string> formats(const fixtures::TempFolder& d, const std::string& v) {
    return {runPiece(d, v, kNative, 0, 5, "a", ".bmp"),
            runPiece(d, v, kNative, 6, 11, "b", ".png")};
}

// Strips 4 and then 6 columns wide.
std::vector<std::string> slitWidths(const fixtures::TempFolder& d, const std::string& v) {
    return {runPiece(d, v, kNative, 0, 5, "a", ".bmp"),
            runPiece(d, v, {"--native", "-w", "6"}, 6, 11, "b", ".bmp")};
}

// The second piece takes rows with --slit-y while the first takes columns.
std::vector<std::string> axes(const fixtures::TempFolder& d, const std::string& v) {
    return {runPiece(d, v, kNative, 0, 5, "a", ".png"),
            runPiece(d, v, {"--native", "-w", "4", "--slit-y", "10"}, 6, 11, "b", ".png")};
}

// Removing b.csv while --timecodes asks for a joined CSV makes every piece's CSV needed. out.csv,
// written beforehand by the test, must survive.
std::vector<std::string> missingCsv(const fixtures::TempFolder& d, const std::string& v) {
    std::vector<std::string> p{runPiece(d, v, kNative, 0, 5, "a", ".tif"),
                               runPiece(d, v, kNative, 6, 11, "b", ".tif")};
    fs::remove(d.path("b.csv"));
    p.insert(p.end(), {"--timecodes", d.path("out.csv")});
    return p;
}

// a's CSV is named and b's removed. There is no --timecodes, yet naming one CSV makes every
// piece's CSV required.
std::vector<std::string> oneCsvNamed(const fixtures::TempFolder& d, const std::string& v) {
    const std::string a = runPiece(d, v, kNative, 0, 5, "a", ".bmp");
    const std::string b = runPiece(d, v, kNative, 6, 11, "b", ".bmp");
    fs::rename(d.path("a.csv"), d.path("a-times.csv"));
    fs::remove(d.path("b.csv"));
    return {a, d.path("a-times.csv"), b};
}

// The second piece's CSV with a column more than the first's.
std::vector<std::string> otherColumns(const fixtures::TempFolder& d, const std::string& v) {
    const std::string a = runPiece(d, v, kNative, 0, 5, "a", ".bmp");
    const std::string b = runPiece(d, v, kNative, 6, 11, "b", ".bmp");
    std::string csv = fixtures::readFile(d.path("b.csv"));
    std::string more;
    // Copies each line that ends in a newline, adding a note column to the header (the line at
    // offset 0) and an x field to every other line.
    for (std::size_t at = 0, end; (end = csv.find('\n', at)) != std::string::npos; at = end + 1) {
        more += csv.substr(at, end - at) + (at == 0 ? ",note" : ",x") + "\n";
    }
    // The temporary stream truncates b.csv, writes the new text and closes at the end of the
    // statement, before the join reads it.
    std::ofstream(d.path("b.csv")) << more;
    return {a, b};
}

std::vector<std::string> otherPiecesCsv(const fixtures::TempFolder& d, const std::string& v) {
    const std::string a = runPiece(d, v, kNative, 0, 5, "a", ".bmp");
    // short.csv describes frames 6..8. It is handed in as b's CSV, although b covers 6..11.
    runPiece(d, v, kNative, 6, 8, "short", ".bmp");
    return {a, runPiece(d, v, kNative, 6, 11, "b", ".bmp"), d.path("short.csv")};
}

// TIFF pieces joined into a .png output.
std::vector<std::string> intoAnotherFormat(const fixtures::TempFolder& d, const std::string& v) {
    return {runPiece(d, v, kNative, 0, 5, "a", ".tif"),
            runPiece(d, v, kNative, 6, 11, "b", ".tif")};
}

std::vector<std::string> notAResult(const fixtures::TempFolder& d, const std::string& v) {
    // A text file with an image's extension and no CSV beside it.
    std::ofstream(d.path("b.bmp")) << "not an image";
    return {runPiece(d, v, kNative, 0, 5, "a", ".bmp"), d.path("b.bmp")};
}

// The second piece's file cut to its first half, its CSV intact.
std::vector<std::string> cutShort(const fixtures::TempFolder& d, const std::string& v,
                                  const std::string& ext) {
    const std::string b = runPiece(d, v, {"--native", "-w", "100"}, 6, 11, "b", ext);
    // Halving the file leaves its CSV still describing the whole piece, so only the image is at
    // fault.
    fs::resize_file(b, fs::file_size(b) / 2);
    return {runPiece(d, v, {"--native", "-w", "100"}, 0, 5, "a", ext), b};
}

std::vector<std::string> tiffCutShort(const fixtures::TempFolder& d, const std::string& v) {
    return cutShort(d, v, ".tif");
}

std::vector<std::string> pngCutShort(const fixtures::TempFolder& d, const std::string& v) {
    return cutShort(d, v, ".png");
}

// Bytes of the second piece's tiles overwritten, its directories intact: found
// only while the joined file is being written, which must then go.
std::vector<std::string> tiffDamagedTile(const fixtures::TempFolder& d, const std::string& v) {
    const std::string b = runPiece(d, v, {"--native", "-w", "100"}, 6, 11, "b", ".tif");
    {
        // The inner block closes the stream, so the overwritten bytes are on disk before any run
        // reads b.tif.
        std::fstream f(b, std::ios::in | std::ios::out | std::ios::binary);
        // 64 bytes of 0xFF are written a quarter of the way into the file.
        f.seekp(std::streamoff(fs::file_size(b) / 4));
        f << std::string(64, '\xFF');
    }
    return {runPiece(d, v, {"--native", "-w", "100"}, 0, 5, "a", ".tif"), b};
}

std::vector<std::string> intoAPiece(const fixtures::TempFolder& d, const std::string& v) {
    const std::string a = runPiece(d, v, kNative, 0, 5, "a", ".bmp");
    // The test's own out.bmp is replaced by a link to a, so the output path leads to an input.
    // outBefore is then read through the link, giving a's bytes.
    fs::remove(d.path("out.bmp"));
    fs::create_symlink(a, d.path("out.bmp"));
    return {a, runPiece(d, v, kNative, 6, 11, "b", ".bmp")};
}

class ScanJoinRefusals : public testing::TestWithParam<Refusal> {};

// Pre-filled outputs show that a refusal leaves existing files as they were. The snapshot is taken
// after the pieces are made, so only the join's own effects are compared.
TEST_P(ScanJoinRefusals, SayWhyAndWriteNothing) {
    const Refusal& c = GetParam();
    const fixtures::TempFolder dir("scan-join-refusals");
    const std::string video = lossless(320, 240, 12);
    const std::string out = dir.path("out" + c.ext);
    std::ofstream(out) << "earlier";
    std::ofstream(dir.path("out.csv")) << "earlier";
    std::vector<std::string> args{"--join", out};
    for (const std::string& a : c.pieces(dir, video)) {
        args.push_back(a);
    }
    const std::vector<std::string> before = dir.entries();
    const std::string outBefore = fixtures::readFile(out);

    const Outcome r = scan(args);
    // A refused join ends with status 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // rfind from position 0 checks that the message starts with the program's prefix.
    EXPECT_EQ(r.err.rfind("lumirack-scan: ", 0), 0u) << r.err;
    // The refusal is a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(fixtures::readFile(out), outBefore);
    EXPECT_EQ(fixtures::readFile(dir.path("out.csv")), "earlier");
    // No new file appears, temporary or otherwise.
    EXPECT_EQ(dir.entries(), before);
}

// Each message is a substring looked for in standard error. Several cut off at a point where the
// text goes on to name files or values.
INSTANTIATE_TEST_SUITE_P(
    Pieces, ScanJoinRefusals,
    testing::Values(
        Refusal{"Gap", ".tif", gap, "frames 5 to 6 are in neither (a gap)"},
        Refusal{"Overlap", ".bmp", overlap, "frames 5 to 6 are in both (an overlap"},
        Refusal{"OutOfOrder", ".png", outOfOrder, "it ends before the other begins"},
        Refusal{"DifferentHeights", ".tif", heights, "are of different heights"},
        Refusal{"DifferentFormats", ".bmp", formats, "a.bmp is BMP, "},
        Refusal{"DifferentSlitWidths", ".bmp", slitWidths,
                "their strips are of different widths: 4 columns in "},
        Refusal{"ColumnsAndRows", ".png", axes, "a.png are columns (--slit-x), those of "},
        Refusal{"MissingCsv", ".tif", missingCsv, "b.csv (of "},
        Refusal{"OneCsvNamedAnotherMissing", ".bmp", oneCsvNamed,
                "the frames are checked with the CSV of every piece, and "},
        Refusal{"CsvsWithOtherColumns", ".bmp", otherColumns,
                "their CSVs have different columns: "},
        Refusal{"AnotherPiecesCsv", ".bmp", otherPiecesCsv, "short.csv does not describe "},
        Refusal{"IntoAnotherFormat", ".png", intoAnotherFormat, "the pieces are TIFF files and "},
        Refusal{"NotAResult", ".bmp", notAResult, "b.bmp is not a BMP, PNG or TIFF result"},
        Refusal{"TiffCutShort", ".tif", tiffCutShort, "b.tif is not a TIFF file that can be read"},
        Refusal{"TiffDamagedTile", ".tif", tiffDamagedTile,
                "b.tif is not a TIFF file that can be read: a tile is damaged"},
        Refusal{"PngCutShort", ".png", pngCutShort, "b.png is cut short"},
        Refusal{"IntoOneOfThePieces", ".bmp", intoAPiece, "it is the input "}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
