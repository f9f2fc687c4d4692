// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// lumirack-scan: the slit-scan capture without a window.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace lumirack::scan {

// What the command line asks for; numbers as typed, read by the width box's rules.
struct Options {
    std::vector<std::string> inputs;
    std::string output;     // INPUT OUTPUT: the one output file
    std::string outputDir;  // INPUT... --output-dir DIR: DIR/<input name>.bmp, .png or .tif
    std::string widthText = "10";
    std::optional<std::string> fromText;
    std::optional<std::string> toText;
    std::optional<std::string> slitText;
    std::string timecodes;  // the CSV file, or empty
    bool native = false;
    bool png = false;
    bool tiff = false;
    bool quiet = false;
};

// Runs the tool on its arguments (without the program name). `progressToTerminal`
// says whether standard error is a terminal (the progress bar is drawn only then).
// Returns the exit status: 0 done, 1 failed (any of several inputs), 2 wrong usage.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool progressToTerminal);

std::string usage();

}  // namespace lumirack::scan
