// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/usage.h"

#include "base/panel_size.h"

namespace lumirack::scan {

// The help text is built anew on each call. The only part not fixed is the panel size, taken from
// kPanelWidth and kPanelHeight, so the --native line follows those constants.
std::string usage() {
    // With a width of 320 and a height of 240, for example, this gives "320 x 240", which is
    // spliced into the --native description as "the 320 x 240 panel".
    const std::string panel = std::to_string(kPanelWidth) + " x " + std::to_string(kPanelHeight);
    // Adjacent literals join into one before each +, so the expression is a run of literal blocks
    // joined to `panel` and returned as one std::string. Option descriptions start at a fixed
    // column, and their continuation lines are padded to it; an edit must keep that padding for
    // the help to line up. The text names rules kept elsewhere: which options may go together, the
    // output format chosen by OUTPUT's ending, and the forms numbers take. This function only
    // returns the text and checks none of them, so a change to those rules must be matched here by
    // hand.
    return "Usage: lumirack-scan [options] INPUT OUTPUT\n"
           "       lumirack-scan [options] INPUT... --output-dir DIR\n"
           "Makes a slit-scan image of the video INPUT, as Lumirack's \"Go!\" does, and\n"
           "writes it to OUTPUT as a BMP file (or PNG when OUTPUT ends in .png, TIFF\n"
           "when it ends in .tif or .tiff); or of every INPUT in turn, to\n"
           "DIR/<input name>.bmp. For long videos choose TIFF: it is written as the\n"
           "strips are taken, in little memory, with reduced-size pages for viewers,\n"
           "and holds any length (BMP holds 4 GiB, PNG 1000000 columns).\n"
           "\n"
           "Options:\n"
           "  -w, --width N         the slit width in pixels (default 10); e.g. -w 2\n"
           "      --native          take the strips from the decoded frames at their\n"
           "                        full size instead of from the " +
           panel +
           " panel,\n"
           "                        every frame once from the first\n"
           "      --slit-x X[,X...] the strip's first column in that picture (default:\n"
           "                        around the centre); several, one image each from\n"
           "                        one pass: OUTPUT-X.bmp ...; e.g. --slit-x 0,100,200\n"
           "      --slit-y Y[,Y...] a horizontal slit instead: rows from row Y, stacked\n"
           "                        top to bottom; e.g. --slit-y 120\n"
           "      --reduce HOW      fold each strip's w columns (rows with --slit-y)\n"
           "                        into one, channel by channel: mean, max or min;\n"
           "                        e.g. --slit-x 0 -w 64 --reduce max\n"
           "      --barcode         a movie barcode: each picture's whole width folded\n"
           "                        by its mean into one column (not with --slit-x,\n"
           "                        --slit-y, --width or --reduce)\n"
           "      --from F          start with frame F of the timeline, counting from 0;\n"
           "                        e.g. --from 250\n"
           "      --to F            end with frame F (default: the last one); with\n"
           "                        --from or --to, one strip of each frame from F to F;\n"
           "                        e.g. --from 250 --to 499\n"
           "      --strips N        lay the stretch out in N strips of equal duration,\n"
           "                        each the frame at the middle of its slice; only\n"
           "                        those are decoded; e.g. --strips 300\n"
           "      --keyframes       with --strips: each strip the keyframe nearest\n"
           "                        that frame, one picture decoded a strip (fast)\n"
           "      --timecodes FILE  also write one CSV row per strip: strip,position,\n"
           "                        frame,time,repeat; e.g. --timecodes clip.csv\n"
           "      --time-scale      add a band beside the time axis with a tick every\n"
           "                        second and a label every 10 s\n"
           "      --output-dir DIR  scan every INPUT into DIR; e.g. --output-dir strips\n"
           "      --png             write PNG whatever the output's name\n"
           "      --tiff            write TIFF whatever the output's name (not with\n"
           "                        --slit-y or --time-scale)\n"
           "  -q, --quiet           no progress bar\n"
           "  -h, --help            show this help\n"
           "      --version         show the version\n"
           "Numbers are read as the window's width box reads them: 10, +10, $0A, x0A.\n"
           "\n"
           "Examples:\n"
           "  lumirack-scan clip.avi clip.bmp\n"
           "  lumirack-scan --quiet --native -w 2 --timecodes clip.csv clip.avi clip.png\n"
           "  lumirack-scan --native --png *.avi --output-dir strips\n"
           "  lumirack-scan --native film.mkv film.tif\n"
           "  lumirack-scan --native --barcode film.mkv film.png\n"
           "  lumirack-scan --native --barcode --strips 300 --keyframes film.mkv overview.png\n";
}

}  // namespace lumirack::scan
