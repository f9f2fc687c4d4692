// SPDX-License-Identifier: GPL-3.0-or-later
// The CSVs a join reads: those --timecodes writes, taken with their frames and
// the strips' step; anything else refused with the line that is wrong; and the
// name of the CSV beside a piece.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/errors.h"
#include "output/join/join_pieces.h"
#include "output/join/piece_timecodes.h"
#include "support/temp_folder.h"

using namespace lumirack;

namespace {

TEST(PieceTimecodes, AreReadWithTheirFramesAndStepAndJoinedNumberedOn) {
    const fixtures::TempFolder dir("piece-timecodes");
    // Positions 0 and 4 give a step of 4; b's one strip has no second position, so its step is 0.
    std::ofstream(dir.path("a.csv")) << "strip,position,frame,time,repeat\n"
                                        "0,0,7,0.280,0\n"
                                        "1,4,8,0.320,1\n";
    std::ofstream(dir.path("b.csv")) << "strip,position,frame,time,repeat\n"
                                        "0,0,9,0.360,0\n";
    const scan::PieceTimecodes a = scan::readPieceTimecodes(dir.path("a.csv"));
    const scan::PieceTimecodes b = scan::readPieceTimecodes(dir.path("b.csv"));
    ASSERT_EQ(a.rows.size(), 2u);
    EXPECT_EQ(a.rows[1].frame, 8);
    EXPECT_EQ(a.step, 4);
    EXPECT_EQ(b.step, 0);  // one strip: its width is not in the CSV
    // b's strip follows a's two as strip 2 at position 2 × 4 = 8, and the header appears once.
    EXPECT_EQ(scan::joinedTimecodes({a, b}, 4),
              "strip,position,frame,time,repeat\n"
              "0,0,7,0.280,0\n"
              "1,4,8,0.320,1\n"
              "2,8,9,0.360,0\n");
}

// Columns after the five are the pieces' own: kept in the header and in every row.
TEST(PieceTimecodes, KeepColumnsAfterTheFive) {
    const fixtures::TempFolder dir("piece-timecodes-more");
    std::ofstream(dir.path("a.csv")) << "strip,position,frame,time,repeat,since_zero\n"
                                        "0,0,7,0.280,0,-0.720\n";
    std::ofstream(dir.path("b.csv")) << "strip,position,frame,time,repeat,since_zero\n"
                                        "0,0,8,0.320,1,-0.680\n";
    // With a step of 10 the second piece's strip is renumbered 1 and placed at 10, while its
    // since_zero value, -0.680, is kept as written.
    EXPECT_EQ(scan::joinedTimecodes({scan::readPieceTimecodes(dir.path("a.csv")),
                                     scan::readPieceTimecodes(dir.path("b.csv"))},
                                    10),
              "strip,position,frame,time,repeat,since_zero\n"
              "0,0,7,0.280,0,-0.720\n"
              "1,10,8,0.320,1,-0.680\n");
}

// name titles the test case, text is written as the CSV, and message is what must follow the fixed
// prefix of the error.
struct Bad {
    const char* name;
    std::string text;
    std::string message;
};

void PrintTo(const Bad& b, std::ostream* os) {
    *os << b.name;
}

class PieceTimecodesRefused : public testing::TestWithParam<Bad> {};

TEST_P(PieceTimecodesRefused, NameTheFileAndWhatIsWrong) {
    const fixtures::TempFolder dir("piece-timecodes-bad");
    const std::string path = dir.path("t.csv");
    std::ofstream(path) << GetParam().text;
    // A file that is taken adds a failure, and an exception of another type escapes and fails the
    // test too.
    try {
        scan::readPieceTimecodes(path);
        ADD_FAILURE() << "taken";
    } catch (const EConvertError& e) {
        // Every refusal is an EConvertError that names the path and then says what is wrong.
        EXPECT_EQ(std::string(e.what()),
                  path + " is not a CSV of --timecodes: " + GetParam().message);
    }
}

// The cases cover the header, an empty body, a cut-off last line, rows that do not parse, missing
// frames or slits, numbering gaps, uneven positions and positions that overflow.
INSTANTIATE_TEST_SUITE_P(
    Texts, PieceTimecodesRefused,
    testing::Values(
        Bad{"Empty", "", "its first line does not begin with strip,position,frame,time,repeat"},
        Bad{"AnotherHeader", "a,b,c\n0,0,1\n",
            "its first line does not begin with strip,position,frame,time,repeat"},
        Bad{"ALongerName", "strip,position,frame,time,repeated\n0,0,1,0,0\n",
            "its first line does not begin with strip,position,frame,time,repeat"},
        Bad{"NoStrip", "strip,position,frame,time,repeat\n", "it holds no strip"},
        Bad{"CutShort", "strip,position,frame,time,repeat\n0,0,1,0.040,0",
            "its last line is cut short"},
        Bad{"NotARow", "strip,position,frame,time,repeat\n0,0,1,0.040,0\nx,y\n",
            "line 3 is not a strip's row"},
        Bad{"NoFrame", "strip,position,frame,time,repeat\n0,0,\n", "line 2 names no frame"},
        Bad{"StripsSkipped", "strip,position,frame,time,repeat\n0,0,1,0,0\n2,20,2,0,0\n",
            "its strips are not numbered from 0, one a row"},
        Bad{"UnevenPositions",
            "strip,position,frame,time,repeat\n0,0,1,0,0\n1,10,2,0,0\n2,25,3,0,0\n",
            "its positions are not evenly spaced from 0"},
        Bad{"NotFromZero", "strip,position,frame,time,repeat\n0,5,1,0,0\n",
            "its positions are not evenly spaced from 0"},
        // The third strip's place, 2 x 5000000000000000000, is past any 64-bit number.
        Bad{"StepsBeyondAnyNumber",
            "strip,position,frame,time,repeat\n0,0,1,0,0\n1,5000000000000000000,2,0,0\n"
            "2,-8446744073709551616,3,0,0\n",
            "its positions are not evenly spaced from 0"},
        Bad{"NoSlit", "strip,position,frame,time,repeat,since_zero,slit\n0,0,1,0,0,0,\n",
            "line 2 names no slit"}),
    [](const testing::TestParamInfo<Bad>& info) { return std::string(info.param.name); });

// A moving slit's pieces join where their `slit` column is one run's: moved from
// the first position to the last, rounded as a run rounds.
TEST(PieceTimecodes, AMovingSlitMustGoOnAsOneRunMovesIt) {
    // Across both pieces the slit goes from 0 to 82 over four strips, 27.33 a strip, which rounds
    // to 0, 27, 55, 82; a and b match that.
    const fixtures::TempFolder dir("piece-timecodes-slit");
    const std::string header = "strip,position,frame,time,repeat,since_zero,slit\n";
    std::ofstream(dir.path("a.csv")) << header << "0,0,0,0,0,0,0\n1,4,1,0,0,0,27\n";
    std::ofstream(dir.path("b.csv")) << header << "0,0,2,0,0,0,55\n1,4,3,0,0,0,82\n";
    std::ofstream(dir.path("again.csv")) << header << "0,0,2,0,0,0,0\n1,4,3,0,0,0,82\n";
    const scan::PieceTimecodes a = scan::readPieceTimecodes(dir.path("a.csv"));
    ASSERT_TRUE(a.rows[1].slit);
    EXPECT_EQ(*a.rows[1].slit, 27);
    // 0 to 82 over four strips: 0, 27.3, 54.7, 82.
    EXPECT_EQ(scan::slitBreak({a, scan::readPieceTimecodes(dir.path("b.csv"))}), std::nullopt);
    // again begins at 0 where 55 belongs, so slitBreak gives a message naming the file, the strip
    // and both values instead of nullopt.
    const std::optional<std::string> again =
        scan::slitBreak({a, scan::readPieceTimecodes(dir.path("again.csv"))});
    ASSERT_TRUE(again);
    EXPECT_NE(again->find("strip 0 of " + dir.path("again.csv") +
                          " has it at 0, where a "
                          "single run moving it from 0 to 82 over their 4 strips has it at 55"),
              std::string::npos)
        << *again;
}

TEST(PieceTimecodes, TheCsvBesideAPieceReplacesItsExtension) {
    // Only a dot in the file name itself counts as the start of an extension: a dot in a folder
    // name is not one, and neither is the leading dot of a hidden name, which keeps its whole name
    // and gets .csv added.
    EXPECT_EQ(scan::timecodesBeside("piece-1.tif"), "piece-1.csv");
    EXPECT_EQ(scan::timecodesBeside("run.2/film.part.png"), "run.2/film.part.csv");
    EXPECT_EQ(scan::timecodesBeside("run.2/film"), "run.2/film.csv");
    EXPECT_EQ(scan::timecodesBeside(".hidden"), ".hidden.csv");
    EXPECT_EQ(scan::timecodesBeside("dir/.hidden"), "dir/.hidden.csv");
}

}  // namespace
