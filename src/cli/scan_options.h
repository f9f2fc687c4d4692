// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What lumirack-scan's command line asks for: a scan, the help, the version, or
// nothing it can do (a usage error, with what was wrong).

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/scan_cuts.h"
#include "cli/time_zero.h"
#include "cli/video_choices.h"

namespace lumirack::scan {

// A scan's choices: the numbers as typed, and the cuts they make, read once.
struct Options {
    std::vector<std::string> inputs;
    std::string output;     // INPUT OUTPUT: the one output file
    std::string outputDir;  // INPUT... --output-dir DIR: DIR/<input name>.bmp, .png or .tif
    std::string widthText = "10";
    std::optional<std::string> fromText;
    std::optional<std::string> toText;
    // --slit-x or --slit-y: one position or a list of them, "A,B,C".
    std::optional<std::string> slitXText;
    std::optional<std::string> slitYText;
    std::optional<std::string> reduceText;  // --reduce: mean, max or min
    // --line X0,Y0,X1,Y1[,X2,Y2 ...]: a line through the picture instead of a slit.
    std::optional<std::string> lineText;
    // --depth D, read once here: the bits a channel of the images, 8 (by default)
    // or 16 (deepBits()).
    std::optional<int32_t> depth;
    bool barcode = false;
    std::optional<std::string> stripsText;  // --strips N
    bool keyframes = false;
    bool timeScale = false;
    // --time-zero: the moment the scale and the timecodes' since_zero count from.
    std::optional<TimeZero> timeZero;
    bool audio = false;     // --audio: the sound's envelope beside the strips
    std::string timecodes;  // the CSV file, or empty
    bool native = false;
    bool png = false;
    bool tiff = false;
    bool quiet = false;
    // --jobs N: readers side by side at full size; unset: as many as pays (see
    // scanOne()).
    std::optional<int> jobs;
    // --panel: the panel's pictures, as without --native (the default but for --video).
    bool panel = false;
    // --depth D as typed: the one field of that option, whatever it means; with
    // --video, the delay in frames of the far line (read into videoChoices).
    std::optional<std::string> depthText;
    // --video: OUTPUT is a video whose rows (or columns) show other moments, and the
    // texts of the options that shape it.
    bool video = false;
    VideoTexts videoTexts;
    ScanCuts cuts;
    VideoChoices videoChoices;  // read from videoTexts once, with --video

    // The images' samples have 16 bits a channel.
    bool deepBits() const { return depth.value_or(8) == 16; }
};

// lumirack-scan --join OUT PIECE...: results of consecutive stretches joined into
// one. A CSV named after a piece is that piece's own CSV.
struct JoinOptions {
    std::string output;
    struct Piece {
        std::string image;
        std::string timecodes;  // empty: the one beside it
    };
    std::vector<Piece> pieces;
    std::string timecodes;  // the joined CSV, or empty
    bool png = false;
    bool tiff = false;
};

struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
    std::string message;
};

using Request = std::variant<Options, JoinOptions, ShowHelp, ShowVersion, UsageError>;

// At most this many slit positions in one run.
inline constexpr std::size_t kMaxSlits = 64;
// At most this many points on a line.
inline constexpr std::size_t kMaxLinePoints = 1024;

// The entries of a list of positions, "A,B,C" (one entry without a comma).
std::vector<std::string> listEntries(const std::string& list);

// Reads the arguments (without the program name). Help wins over the version, and
// either over what else was given, once every argument has been read as an option.
Request parseArguments(const std::vector<std::string>& args);

}  // namespace lumirack::scan
