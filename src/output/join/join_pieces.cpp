// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/join/join_pieces.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

#include "base/errors.h"
#include "base/fs/file_group.h"
#include "base/fs/write_all.h"
#include "output/join/join_room.h"
#include "output/join/piece_file.h"
#include "output/join/piece_pixels.h"
#include "output/join/piece_timecodes.h"
#include "output/join/tiff_join.h"

namespace lumirack::scan {

namespace {

// Names a format for the refusal messages; the empty string after the switch is reached only for a
// value outside the three cases.
const char* nameOf(ImageFormat f) {
    switch (f) {
        case ImageFormat::Bmp:
            return "BMP";
        case ImageFormat::Png:
            return "PNG";
        case ImageFormat::Tiff:
            return "TIFF";
    }
    return "";
}

std::string sizeOf(const PieceFile& p) {
    return p.path() + " (" + std::to_string(p.width()) + " x " + std::to_string(p.height()) + ")";
}

// Every refusal goes through here, so each message begins the same way and the caller always sees
// EConvertError.
[[noreturn]] void refuse(const std::string& why) {
    throw EConvertError("Cannot join the pieces: " + why);
}

// True only when stat() succeeds; any failure, not only a missing file, counts as absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// How the pieces lie beside each other: the time axis, and the strips' step on it.
struct Layout {
    SlitAxis axis = SlitAxis::Columns;
    int64_t step = 0;  // 0: not known without the CSVs
};

// Whether the pieces fit together along `axis`, or else why not.
std::optional<std::string> misfit(const std::vector<std::unique_ptr<PieceFile>>& pieces,
                                  const std::vector<PieceTimecodes>& times, SlitAxis axis,
                                  int64_t& step) {
    // `step` is an out-parameter: it holds the common strip width on success, or 0 when there are
    // no CSVs.
    const bool columns = axis == SlitAxis::Columns;
    const char* across = columns ? "heights" : "widths";
    const char* unit = columns ? "columns" : "rows";
    const PieceFile& first = *pieces.front();
    // Every piece must share the first one's size across the time axis (heights for columns,
    // widths for rows); the first that differs is named against the first piece.
    for (const auto& p : pieces) {
        if ((columns ? p->height() : p->width()) != (columns ? first.height() : first.width())) {
            return sizeOf(first) + " and " + sizeOf(*p) + " are of different " + across;
        }
    }
    // Reset because layoutOf() passes the same l.step to both tries; with no CSVs the loop is
    // skipped and step stays 0.
    step = 0;
    for (std::size_t k = 0; k < times.size(); ++k) {
        const PieceFile& p = *pieces[k];
        const int64_t extent = columns ? p.width() : p.height();
        const int64_t n = int64_t(times[k].rows.size());
        // A CSV without a step counts as one strip spanning the whole extent, so it fits only with
        // one row: 1 row over 640 columns gives s = 640 and fits, while 2 rows give 1280 and do
        // not.
        const int64_t s = times[k].step > 0 ? times[k].step : extent;
        int64_t described = 0;
        // The CSV's counts can be large, so the product is checked for overflow before it is
        // compared; e.g. 120 strips of 4 columns describe a piece 480 wide.
        if (__builtin_mul_overflow(n, s, &described) || extent != described) {
            return times[k].path + " does not describe " + p.path() + ": " + std::to_string(n) +
                   " strips of " + std::to_string(s) + " " + unit + " are not " +
                   std::to_string(extent);
        }
        // Each piece's strip width must equal the one before, so all equal the first, which the
        // message names.
        if (k > 0 && s != step) {
            return "their strips are of different widths: " + std::to_string(step) + " " + unit +
                   " in " + pieces[0]->path() + ", " + std::to_string(s) + " in " + p.path();
        }
        step = s;
    }
    return std::nullopt;
}

Layout layoutOf(const std::vector<std::unique_ptr<PieceFile>>& pieces,
                const std::vector<PieceTimecodes>& times) {
    // Columns are tried first, so pieces that would fit either way are joined side by side.
    Layout l;
    const std::optional<std::string> asColumns = misfit(pieces, times, SlitAxis::Columns, l.step);
    if (!asColumns) {
        return l;
    }
    // Rows stacked down the image (--slit-y) are not written to TIFF.
    if (pieces.front()->format() != ImageFormat::Tiff) {
        // Rows are tried only when columns fail; l.step then holds the rows' strip width.
        const std::optional<std::string> asRows = misfit(pieces, times, SlitAxis::Rows, l.step);
        if (!asRows) {
            l.axis = SlitAxis::Rows;
            return l;
        }
        // Both axes failed, so the most telling reason is picked for the refusal.
        bool sameWidths = true;
        bool sameHeights = true;
        for (const auto& p : pieces) {
            sameWidths = sameWidths && p->width() == pieces.front()->width();
            sameHeights = sameHeights && p->height() == pieces.front()->height();
        }
        // Equal widths with differing heights points to rows stacked down, so the rows' reason is
        // the one shown.
        if (sameWidths && !sameHeights) {
            refuse(*asRows);
        }
        // A piece whose CSV fits its columns only, and another whose CSV fits its rows
        // only: one was cut with --slit-x, the other with --slit-y.
        std::string columnsOnly;
        std::string rowsOnly;
        // Each CSV is tested against both axes on its own; without a step, a piece fits an axis
        // when its strip count divides that size evenly.
        for (std::size_t k = 0; k < times.size(); ++k) {
            const int64_t n = int64_t(times[k].rows.size());
            const int64_t s = times[k].step;
            const PieceFile& p = *pieces[k];
            int64_t along = 0;
            const bool fits = s <= 0 || !__builtin_mul_overflow(n, s, &along);
            const bool columns = s > 0 ? fits && p.width() == along : p.width() % n == 0;
            const bool rows = s > 0 ? fits && p.height() == along : p.height() % n == 0;
            if (columns && !rows && columnsOnly.empty()) {
                columnsOnly = p.path();
            }
            if (rows && !columns && rowsOnly.empty()) {
                rowsOnly = p.path();
            }
        }
        // Only a pair of pieces pointing opposite ways gets its own message; otherwise the
        // columns' reason stands.
        if (!columnsOnly.empty() && !rowsOnly.empty()) {
            refuse("the strips of " + columnsOnly + " are columns (--slit-x), those of " +
                   rowsOnly + " rows (--slit-y)");
        }
    }
    // Reached for TIFF, or when nothing more telling was found; refuse() never returns, so the
    // function never falls off its end.
    refuse(*asColumns);
}

// With no CSVs the loop does not run, and only slitBreak() is asked.
void checkConsecutive(const std::vector<PieceTimecodes>& times,
                      const std::vector<std::unique_ptr<PieceFile>>& pieces) {
    for (std::size_t k = 1; k < times.size(); ++k) {
        // Every header is compared with the first piece's, so the first piece's columns are named
        // in the message.
        if (times[k].header != times[0].header) {
            refuse("their CSVs have different columns: " + times[0].path + " has " +
                   times[0].header + ", " + times[k].path + " " + times[k].header);
        }
        const int64_t last = times[k - 1].rows.back().frame;
        const int64_t first = times[k].rows.front().frame;
        const std::string both = pieces[k - 1]->path() + " ends with frame " +
                                 std::to_string(last) + ", " + pieces[k]->path() +
                                 " begins with frame " + std::to_string(first);
        // The frames are the CSV's numbers, as large as it says.
        if (last < INT64_MAX && first > last + 1) {
            refuse(both + ": frames " + std::to_string(last + 1) + " to " +
                   std::to_string(first - 1) + " are in neither (a gap)");
        }
        const int64_t begun = times[k - 1].rows.front().frame;
        const int64_t ends = times[k].rows.back().frame;
        // Checked before the overlap, so pieces given out of order are reported as such: piece one
        // 100 to 199 and piece two 0 to 99 give ends 99 < begun 100.
        if (ends < begun) {
            refuse(both + ": it ends before the other begins (give the pieces in their order)");
        }
        // Any first not past last overlaps; the span is clamped to both pieces, e.g. last 199,
        // first 150, begun 100, ends 300 reports frames 150 to 199.
        if (first <= last) {
            refuse(both + ": frames " + std::to_string(std::max(first, begun)) + " to " +
                   std::to_string(std::min(last, ends)) +
                   " are in both (an overlap; each piece must begin with the frame after the "
                   "last one of the piece before)");
        }
    }
    // Last, slitBreak() checks the slit's course from one piece to the next.
    if (const std::optional<std::string> slit = slitBreak(times)) {
        refuse(*slit);
    }
}

// The pieces' CSVs, or none when they are not to be read.
std::vector<PieceTimecodes> readTimes(const JoinRequest& r) {
    // A CSV named on the command line asks for the frames to be checked as much as
    // --timecodes does: the others must be there too.
    const bool needed = !r.timecodes.empty() ||
                        std::any_of(r.pieces.begin(), r.pieces.end(),
                                    [](const JoinPiece& p) { return !p.timecodes.empty(); });
    // One path per piece, the named CSV or the one beside its image, kept in piece order so
    // times[k] belongs to pieces[k].
    std::vector<std::string> paths;
    bool all = true;
    for (const JoinPiece& p : r.pieces) {
        const bool given = !p.timecodes.empty();
        paths.push_back(given ? p.timecodes : timecodesBeside(p.image));
        // Only a CSV looked for beside its image is checked for existing here; a named one is left
        // to be read.
        if (!given && !exists(paths.back())) {
            // When CSVs are needed, the first one missing refuses, and the message says which
            // request asked for them.
            if (needed) {
                refuse(std::string(r.timecodes.empty() ? "the frames are checked with"
                                                       : "--timecodes needs") +
                       " the CSV of every piece, and " + paths.back() + " (of " + p.image +
                       ") is not there; give it after its piece");
            }
            all = false;
        }
    }
    std::vector<PieceTimecodes> times;
    // All or nothing: when CSVs are not asked for, one missing beside its image gives an empty
    // list, and the frames go unchecked.
    if (all) {
        for (const std::string& p : paths) {
            times.push_back(readPieceTimecodes(p));
        }
    }
    return times;
}

// The joined image's columns and rows.
std::pair<int64_t, int64_t> joinedSize(const std::vector<std::unique_ptr<PieceFile>>& pieces,
                                       SlitAxis axis) {
    // Sums the pieces along the time axis and takes the size across from the first, which
    // layoutOf() made equal for all; e.g. widths 300 and 200 at height 480 give 500 x 480.
    const bool columns = axis == SlitAxis::Columns;
    int64_t along = 0;
    for (const auto& p : pieces) {
        along += columns ? p->width() : p->height();
    }
    return columns ? std::pair{along, pieces.front()->height()}
                   : std::pair{pieces.front()->width(), along};
}

// BMP and PNG are made whole and written at the end, as a single run's are; each
// piece is read straight into its place.
ResultImage joinedImage(const std::vector<std::unique_ptr<PieceFile>>& pieces, SlitAxis axis) {
    // Reached only after checkOutputCanHold() and checkJoinRoom() in joinPieces(); `at` moves on
    // by each piece's extent, so the pieces lie end to end in the order given.
    const bool columns = axis == SlitAxis::Columns;
    const auto [w, h] = joinedSize(pieces, axis);
    ResultImage joined{int32_t(w), int32_t(h)};
    int32_t at = 0;
    for (const auto& p : pieces) {
        // TIFF never reaches this function, so a piece that is not BMP here is PNG.
        if (p->format() == ImageFormat::Bmp) {
            drawBmpPiece(*p, joined, axis, at);
        } else {
            drawPngPiece(*p, joined, axis, at);
        }
        at += int32_t(columns ? p->width() : p->height());
    }
    return joined;
}

// What no join can make right: one file given twice (it would show its frames
// twice), and bands drawn beside a piece's strips (they would stand in the joined
// image where a single run draws its own, once, over the whole).
void refuseUnjoinable(const std::vector<std::unique_ptr<PieceFile>>& pieces) {
    // Every pair is compared once by device and inode, so one file reached through two paths or
    // links is caught, not only equal path strings.
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        for (std::size_t j = 0; j < k; ++j) {
            if (pieces[j]->device() == pieces[k]->device() &&
                pieces[j]->inode() == pieces[k]->inode()) {
                refuse(pieces[j]->path() + " and " + pieces[k]->path() +
                       " are one file, given twice");
            }
        }
    }
    for (const auto& p : pieces) {
        if (p->bands()) {
            refuse(p->path() +
                   " has a band drawn beside its strips (--time-scale or --audio), "
                   "which a join would leave inside the joined image: join the "
                   "pieces made without it, or make the whole in one run");
        }
    }
}

}  // namespace

// A dot counts as an extension only after the last slash and not as the name's first character:
// dir.v/clip gives dir.v/clip.csv, and .hidden gives .hidden.csv.
std::string timecodesBeside(const std::string& image) {
    const std::size_t slash = image.rfind('/');
    const std::size_t dot = image.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1);
    return (hasExtension ? image.substr(0, dot) : image) + ".csv";
}

void joinPieces(const JoinRequest& r) {
    // Every check below runs before the group is given anything, and nothing is put in place
    // before commit().
    std::vector<std::unique_ptr<PieceFile>> pieces;
    for (const JoinPiece& p : r.pieces) {
        pieces.push_back(std::make_unique<PieceFile>(p.image));
    }
    // All pieces must share the first one's format; the message names the first piece and the
    // first one that differs.
    const ImageFormat format = pieces.front()->format();
    for (const auto& p : pieces) {
        if (p->format() != format) {
            refuse("they are of different formats: " + pieces.front()->path() + " is " +
                   nameOf(format) + ", " + p->path() + " is " + nameOf(p->format()));
        }
    }
    refuseUnjoinable(pieces);
    if (r.format != format) {
        refuse("the pieces are " + std::string(nameOf(format)) + " files and " + r.output +
               " would be " + nameOf(r.format) + ": a join keeps the pieces' format");
    }
    // layoutOf() fixes the axis and strip width that the size checks and the joined CSV use; the
    // frames are checked after it.
    const std::vector<PieceTimecodes> times = readTimes(r);
    const Layout layout = layoutOf(pieces, times);
    checkConsecutive(times, pieces);
    const auto [w, h] = joinedSize(pieces, layout.axis);
    // Size and room are checked before any piece's pixels are read, so a join too large fails
    // early.
    checkOutputCanHold(format, w, h);
    checkJoinRoom(format, w, h, r.output);

    ReplaceGroup group;
    // Declared outside the branch because the group writes it only at commit(), so it must live
    // until then.
    ResultImage joined;
    // TIFF is joined by joinTiffPieces() straight into the group; BMP and PNG are made whole in
    // memory.
    if (format == ImageFormat::Tiff) {
        std::vector<const PieceFile*> in;
        for (const auto& p : pieces) {
            in.push_back(p.get());
        }
        joinTiffPieces(in, r.output, group);
    } else {
        joined = joinedImage(pieces, layout.axis);
        addImage(group, joined, r.output, format);
    }
    if (!r.timecodes.empty()) {
        // The joined CSV's text is made now and moved into the writer, which reports a short write
        // through writeFailed().
        group.add(r.timecodes, [text = joinedTimecodes(times, layout.step)](int fd) {
            if (!writeFully(fd, text.data(), text.size())) {
                writeFailed();
            }
        });
    }
    // The image and its CSV are put in place together here.
    group.commit();
}

}  // namespace lumirack::scan
