// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/join_options.h"

#include <algorithm>
#include <cctype>

namespace lumirack::scan {

namespace {

// Thrown only inside parse(), and turned into a UsageError by parseJoin(), so every refusal leaves
// by one path.
struct Refused {
    std::string message;
};

// The suffix test ignores case, so piece.CSV counts as a CSV; a name shorter than four characters
// cannot end in .csv.
bool endsWithCsv(const std::string& name) {
    if (name.size() < 4) {
        return false;
    }
    std::string end = name.substr(name.size() - 4);
    std::transform(end.begin(), end.end(), end.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return end == ".csv";
}

Request parse(const std::vector<std::string>& args) {
    JoinOptions o;
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Empty arguments and a lone "-" are names, not options. After "--" every argument is a
        // name, so a file called -x.png can still be given.
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--join") {
            // --join only selects this parser, wherever it stands among the arguments.
            continue;
        } else if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else if (a == "--png") {
            o.png = true;
        } else if (a == "--tiff") {
            o.tiff = true;
        } else if (a == "--quiet" || a == "-q") {
            continue;  // a join shows no progress
        } else if (a == "--timecodes" || a.rfind("--timecodes=", 0) == 0) {
            if (a == "--timecodes") {
                if (i + 1 >= args.size()) {
                    throw Refused{"option --timecodes needs a value"};
                }
                o.timecodes = args[++i];
            } else {
                o.timecodes = a.substr(std::string("--timecodes=").size());
            }
            if (o.timecodes.empty()) {
                throw Refused{"option --timecodes needs a file name"};
            }
        } else {
            // The scan's options say how to cut a video, and a join has none to cut;
            // named alike, an option the scanner does not know is as wrong here.
            throw Refused{"--join takes no option " + a.substr(0, a.find('=')) +
                          ": only --timecodes, --png, --tiff and --quiet go with it"};
        }
    }
    // Help and version are answered before every later check, so --join --help needs no pieces;
    // when both are given, help wins.
    if (help) {
        return ShowHelp{};
    }
    if (version) {
        return ShowVersion{};
    }
    if (o.png && o.tiff) {
        throw Refused{"--png and --tiff ask for different formats: give one"};
    }
    if (positional.empty()) {
        throw Refused{"missing arguments: --join needs OUTPUT and the pieces to join"};
    }
    // The first name is the output, and each CSV attaches to the piece just before it. For OUT
    // a.png a.csv b.png this gives a.png with a.csv, and b.png with none.
    o.output = positional[0];
    for (std::size_t k = 1; k < positional.size(); ++k) {
        const std::string& name = positional[k];
        if (endsWithCsv(name)) {
            // A CSV that comes first, or a second CSV after the same piece, has no piece to belong
            // to.
            if (o.pieces.empty() || !o.pieces.back().timecodes.empty()) {
                throw Refused{"the CSV " + name + " follows no piece: give it after its piece"};
            }
            o.pieces.back().timecodes = name;
        } else {
            o.pieces.push_back({name, {}});
        }
    }
    if (o.pieces.size() < 2) {
        throw Refused{"--join needs at least two pieces after OUTPUT"};
    }
    return o;
}

}  // namespace

// The search stops at "--", so a file named --join after it stays a name.
bool asksToJoin(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--") {
            return false;
        }
        if (a == "--join") {
            return true;
        }
    }
    return false;
}

Request parseJoin(const std::vector<std::string>& args) {
    try {
        return parse(args);
    } catch (const Refused& r) {
        return UsageError{r.message};
    }
}

}  // namespace lumirack::scan
