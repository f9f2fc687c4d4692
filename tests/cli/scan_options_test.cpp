// SPDX-License-Identifier: GPL-3.0-or-later
// What lumirack-scan's command line asks for, read without running anything: a
// scan with its choices, the help, the version, or a usage error saying why.

#include <gtest/gtest.h>

#include "cli/scan_options.h"

namespace {

using namespace lumirack::scan;

// One command line and the outcome parsing should give, written as kindOf reports it, so one
// comparison covers every kind of result.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string want;  // "scan", "help", "version", or the usage error's message
};

// gtest calls this to print a parameter in messages, so a failure shows the case's name rather
// than the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Flattens the Request variant into a string. Any alternative other than the four named ones is
// taken to be a UsageError, and its message is returned. std::get throws std::bad_variant_access
// if it is something else.
std::string kindOf(const Request& r) {
    if (std::holds_alternative<Options>(r)) {
        return "scan";
    }
    if (std::holds_alternative<JoinOptions>(r)) {
        return "join";
    }
    if (std::holds_alternative<ShowHelp>(r)) {
        return "help";
    }
    if (std::holds_alternative<ShowVersion>(r)) {
        return "version";
    }
    return std::get<UsageError>(r).message;
}

class ScanOptions : public testing::TestWithParam<Case> {};

TEST_P(ScanOptions, AskForWhatTheyName) {
    EXPECT_EQ(kindOf(parseArguments(GetParam().args)), GetParam().want);
}

// The order of checks shows here: -h wins over --version and over files, yet an unknown option is
// still reported when --help is given. After --, every argument is a file, even -in.avi or --join.
// A CSV counts only directly after a piece image, so a leading CSV or a second CSV for one piece
// is refused.
INSTANTIATE_TEST_SUITE_P(
    Requests, ScanOptions,
    testing::Values(
        Case{"InputAndOutput", {"in.avi", "out.bmp"}, "scan"},
        Case{"HelpBeforeAnythingElse", {"--version", "-h", "in.avi"}, "help"},
        Case{"VersionWithoutFiles", {"--version"}, "version"},
        Case{"AnUnknownOptionEvenWithHelp", {"--help", "--bogus"}, "unknown option --bogus"},
        Case{"AValueMissingAtTheEnd",
             {"in.avi", "out.bmp", "--from"},
             "option --from needs a value"},
        Case{"AnEmptyTimecodesName",
             {"--timecodes=", "in.avi", "out.bmp"},
             "option --timecodes needs a file name"},
        Case{"TimecodesWithSeveralInputs",
             {"--timecodes", "t.csv", "a.avi", "b.avi", "--output-dir", "d"},
             "--timecodes names one file: give one INPUT with it"},
        Case{"NoInputForTheFolder",
             {"--output-dir", "d"},
             "missing arguments: at least one INPUT is needed"},
        Case{"ADashAfterTheEndOfOptions", {"--", "-in.avi", "out.bmp"}, "scan"},
        Case{"JoinPieces", {"--join", "out.tif", "a.tif", "a.csv", "b.tif", "-q"}, "join"},
        Case{"JoinAfterTheEndOfOptionsIsAFile", {"--", "--join", "out.bmp"}, "scan"},
        Case{"JoinHelp", {"--join", "--help"}, "help"},
        Case{"JoinOnePiece",
             {"--join", "out.tif", "a.tif"},
             "--join needs at least two pieces after OUTPUT"},
        Case{"JoinWithACutsOption",
             {"--join", "--from=3", "out.tif", "a.tif", "b.tif"},
             "--join takes no option --from: only --timecodes, --png, --tiff and --quiet go "
             "with it"},
        Case{"JoinACsvFirst",
             {"--join", "out.tif", "a.csv", "b.tif", "c.tif"},
             "the CSV a.csv follows no piece: give it after its piece"},
        Case{"JoinTwoCsvsForAPiece",
             {"--join", "out.tif", "a.tif", "a.csv", "b.csv", "c.tif"},
             "the CSV b.csv follows no piece: give it after its piece"},
        Case{"JoinAnUnknownOption",
             {"--join", "--bogus", "out.tif", "a.tif", "b.tif"},
             "--join takes no option --bogus: only --timecodes, --png, --tiff and --quiet go "
             "with it"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ScanOptionsRead, ChoicesAreKeptAsTyped) {
    // A width of $0A and a slit of x10 are stored as typed: parseArguments keeps the text and does
    // not read the numbers.
    const Request r =
        parseArguments({"-w", "$0A", "--from=3", "--to", "9", "--slit-x", "x10", "--native",
                        "--png", "-q", "--timecodes", "t.csv", "in.avi", "out"});
    ASSERT_TRUE(std::holds_alternative<Options>(r));
    const Options& o = std::get<Options>(r);
    EXPECT_EQ(o.widthText, "$0A");
    EXPECT_EQ(o.fromText, "3");
    EXPECT_EQ(o.toText, "9");
    EXPECT_EQ(o.slitXText, "x10");
    EXPECT_TRUE(o.native && o.png && o.quiet);
    EXPECT_EQ(o.timecodes, "t.csv");
    // The last positional argument is the output and the ones before it are inputs, so here there
    // is one input.
    EXPECT_EQ(o.inputs, std::vector<std::string>{"in.avi"});
    EXPECT_EQ(o.output, "out");
}

// --time-zero takes a plain decimal time, a frame or "sound", and nothing that
// only looks like one: a typo must not quietly count from somewhere else.
TEST(ScanOptionsRead, ATimeZeroIsATimeAFrameOrTheSound) {
    using Kind = TimeZero::Kind;
    // seconds and frame are compared even for the kind that does not use them, so the unused one
    // must come back as zero.
    struct Read {
        const char* text;
        Kind kind;
        double seconds;
        int32_t frame;
    } taken[] = {{"1.5", Kind::Seconds, 1.5, 0},    {"-2", Kind::Seconds, -2, 0},
                 {"+0.25", Kind::Seconds, 0.25, 0}, {".5", Kind::Seconds, 0.5, 0},
                 {"7.", Kind::Seconds, 7, 0},       {"f0", Kind::Frame, 0, 0},
                 {"f120", Kind::Frame, 0, 120},     {"sound", Kind::Sound, 0, 0}};
    for (const Read& t : taken) {
        const std::optional<TimeZero> z = readTimeZero(t.text);
        ASSERT_TRUE(z) << t.text;
        EXPECT_EQ(z->kind, t.kind) << t.text;
        EXPECT_DOUBLE_EQ(z->seconds, t.seconds) << t.text;
        EXPECT_EQ(z->frame, t.frame) << t.text;
    }
    // Each of these is refused: an exponent, inf or nan, a unit, a doubled sign, two dots, a bare
    // dot or sign, a wrong case, a leading space, a frame that is negative, fractional or not a
    // number, and f99999999999, which is beyond the range of int32_t.
    for (const char* text : {"", "f", "f-1", "fx", "f1.5", "f99999999999", "1e3", "inf", "nan",
                             "1.5s", "--1", "1..2", ".", "-", "Sound", " 1"}) {
        EXPECT_FALSE(readTimeZero(text)) << "'" << text << "'";
    }
    // --audio and --time-scale take no value: otherwise in.avi would be eaten as one, and there
    // would not be both an input and an output.
    const Request r = parseArguments({"--time-zero=f3", "--audio", "--time-scale", "in.avi", "o"});
    ASSERT_TRUE(std::holds_alternative<Options>(r));
    const Options& o = std::get<Options>(r);
    EXPECT_TRUE(o.audio && o.timeScale);
    ASSERT_TRUE(o.timeZero);
    EXPECT_EQ(o.timeZero->frame, 3);
}

TEST(ScanOptionsRead, JoinKeepsEachPiecesCsvWithIt) {
    // times/b.CSV, in capitals and inside a folder, is still taken as the CSV of b.tif before it.
    // --timecodes and --tiff may stand among the pieces.
    const Request r = parseArguments({"--join", "all.tif", "a.tif", "b.tif", "times/b.CSV",
                                      "--timecodes=all.csv", "c.tif", "--tiff"});
    ASSERT_TRUE(std::holds_alternative<JoinOptions>(r));
    const JoinOptions& o = std::get<JoinOptions>(r);
    EXPECT_EQ(o.output, "all.tif");
    ASSERT_EQ(o.pieces.size(), 3u);
    EXPECT_EQ(o.pieces[0].image, "a.tif");
    // A piece with no CSV after it keeps an empty timecodes name.
    EXPECT_EQ(o.pieces[0].timecodes, "");
    EXPECT_EQ(o.pieces[1].image, "b.tif");
    EXPECT_EQ(o.pieces[1].timecodes, "times/b.CSV");
    EXPECT_EQ(o.pieces[2].image, "c.tif");
    EXPECT_EQ(o.timecodes, "all.csv");
    EXPECT_TRUE(o.tiff);
}

// --jobs reads its number as every other number of the scanner is read, as the
// help says: as the window's width box reads one.
TEST(ScanJobsOption, IsReadAsTheWidthBoxReadsNumbers) {
    // Accepted forms: a leading + or space, and hex after $, x, X or 0x, so $40, x40 and 0x10 read
    // as 64, 64 and 16. The range is 1 to 64, so 65, $41, 0 and -1 are refused, as are a fraction,
    // an exponent, an empty text, a bare x and a trailing space.
    const struct {
        const char* text;
        int jobs;  // 0: refused
    } cases[] = {{"8", 8},     {"+3", 3},  {" 2", 2}, {"$40", 64}, {"x40", 64}, {"X0A", 10},
                 {"0x10", 16}, {"64", 64}, {"65", 0}, {"$41", 0},  {"0", 0},    {"-1", 0},
                 {"3.5", 0},   {"1e1", 0}, {"", 0},   {"x", 0},    {"8 ", 0}};
    for (const auto& c : cases) {
        // Labels every failure in this pass of the loop with the text being tried.
        SCOPED_TRACE(std::string("--jobs '") + c.text + "'");
        const Request r = parseArguments({"--jobs", c.text, "in.avi", "out.bmp"});
        // Every refused text yields the same message with the text quoted back.
        if (c.jobs == 0) {
            EXPECT_EQ(kindOf(r),
                      std::string("option --jobs takes a whole number from 1 to 64, not '") +
                          c.text + "'");
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Options>(r)) << kindOf(r);
        EXPECT_EQ(std::get<Options>(r).jobs, c.jobs);
    }
}

}  // namespace
