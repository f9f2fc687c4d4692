// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What lumirack-scan's command line asks for: a scan, the help, the version, or
// nothing it can do (a usage error, with what was wrong).

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/scan_cuts.h"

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
    std::string timecodes;  // the CSV file, or empty
    bool native = false;
    bool png = false;
    bool tiff = false;
    bool quiet = false;
    ScanCuts cuts;

    // The images' samples have 16 bits a channel.
    bool deepBits() const { return depth.value_or(8) == 16; }
};

struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
    std::string message;
};

using Request = std::variant<Options, ShowHelp, ShowVersion, UsageError>;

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
