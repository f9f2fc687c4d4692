// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/scan_tool.h"

#include <exception>
#include <new>
#include <ostream>

#include "base/message_text.h"
#include "cli/batch.h"
#include "cli/join_job.h"
#include "cli/output_names.h"
#include "cli/scan_job.h"
#include "cli/video_job.h"

namespace lumirack::scan {

namespace {

// Lets std::visit take one lambda per alternative of Request: each lambda's operator() joins a
// single overload set.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Deduction guide, so that Overloaded{...} takes its bases from the lambdas given to it.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The one place that reports a failed scan: in the words of the window's error box.
int scan(const Options& o, std::ostream& err, bool terminal) {
    // A stored exception from reading the cuts is rethrown here so that it is reported exactly
    // like a failed scan, before any input is opened.
    try {
        if (o.cuts.notANumber) {
            std::rethrow_exception(o.cuts.notANumber);
        }
    } catch (const std::exception& e) {
        err << "lumirack-scan: " << withFullStop(withReason(e)) << "\n";
        return 1;
    }
    // With --output-dir, runBatch reports its own failures and returns the status; the try below
    // covers only the single-output case.
    if (!o.outputDir.empty()) {
        return runBatch(o, err, terminal);
    }
    try {
        if (o.video) {
            scanVideo(o, InputFiles(o.inputs), err, terminal);
            return 0;
        }
        // The image names come from OUTPUT and the cut positions, and the format from OUTPUT's
        // name and --png/--tiff.
        scanOne(o, InputFiles(o.inputs), o.inputs[0],
                Outputs{imageNames(o.output, o.cuts.positions()),
                        formatFor(o.output, o.png, o.tiff), o.timecodes},
                err, terminal);
    } catch (const std::exception& e) {
        err << "lumirack-scan: " << withFullStop(withReason(e)) << "\n";
        return 1;
    }
    return 0;
}

int join(const JoinOptions& o, std::ostream& err) {
    try {
        joinOne(o);
    } catch (const std::exception& e) {
        err << "lumirack-scan: " << withFullStop(withReason(e)) << "\n";
        return 1;
    }
    return 0;
}

int runParsed(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              bool progressToTerminal) {
    // Each alternative of Request gives the exit status: 0 for help and version, 0 or 1 from a
    // scan or join, 2 for wrong usage.
    return std::visit(Overloaded{
                          [&](const Options& o) { return scan(o, err, progressToTerminal); },
                          [&](const JoinOptions& o) { return join(o, err); },
                          [&](const ShowHelp&) {
                              out << usage();
                              return 0;
                          },
                          [&](const ShowVersion&) {
                              out << "lumirack-scan " << LUMIRACK_VERSION << "\n";
                              return 0;
                          },
                          [&](const UsageError& e) {
                              // Run without arguments, the program shows what it takes;
                              // otherwise what was wrong, not the whole help.
                              if (args.empty()) {
                                  err << usage();
                              } else {
                                  err << "lumirack-scan: " << e.message << "\n"
                                      << "Try 'lumirack-scan --help' for more information.\n";
                              }
                              // Status 2 keeps wrong usage apart from a scan that failed, which
                              // returns 1.
                              return 2;
                          },
                      },
                      parseArguments(args));
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool progressToTerminal) {
    // Reading the options and showing the help allocate too: no failure of theirs
    // may end the program by an abort.
    try {
        // Only bad_alloc is caught here, since scan() and join() already turn their own exceptions
        // into a message and status 1.
        return runParsed(args, out, err, progressToTerminal);
    } catch (const std::bad_alloc& e) {
        err << "lumirack-scan: " << withFullStop(withReason(e)) << "\n";
        return 1;
    }
}

}  // namespace lumirack::scan
