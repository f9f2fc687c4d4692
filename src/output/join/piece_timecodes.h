// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The CSV of a piece (as --timecodes writes it), read to tell which frames the
// piece holds and how wide its strips are, and the pieces' CSVs joined into the
// one a single run over all of them writes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumirack::scan {

struct PieceTimecodes {
    std::string path;
    // The first line: "strip,position,frame,time,repeat" and any columns after them,
    // which a join keeps as they are.
    std::string header;
    // Each row after the header: its strip number and position, and the rest of
    // the row as written (frame, time, repeat), which a join keeps as it is.
    struct Row {
        int64_t strip = 0;
        int64_t position = 0;
        int64_t frame = 0;
        // A moving slit's position at the strip (its CSV's `slit` column).
        std::optional<int64_t> slit;
        std::string rest;
    };
    std::vector<Row> rows;
    // The columns (rows) a strip takes: the step between two positions, 0 for a
    // piece of one strip, where the CSV cannot tell.
    int64_t step = 0;
};

// Reads a piece's CSV. Throws EConvertError naming the file when it cannot be
// read, is not one --timecodes wrote (a header beginning with its five columns,
// strips numbered from 0, evenly spaced positions from 0, a number in every row's
// `slit` where there is such a column), or holds no strip.
PieceTimecodes readPieceTimecodes(const std::string& path);

// Where the pieces' slit (a moving slit's, told by their `slit` column) is not
// where a single run over all of their strips, moving it from the first piece's
// first position to the last piece's last, puts it: what is wrong, or nothing.
std::optional<std::string> slitBreak(const std::vector<PieceTimecodes>& pieces);

// The CSV of the pieces laid one after another, each `step` wide: the first one's
// header (the pieces' must be alike), strips numbered on from the piece before,
// positions from there.
std::string joinedTimecodes(const std::vector<PieceTimecodes>& pieces, int64_t step);

}  // namespace lumirack::scan
