// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>
#include <unistd.h>

#include <iostream>

#include "base/stop_signals.h"
#include "cli/scan_tool.h"

int main(int argc, char** argv) {
    // Ctrl-C, a kill, a closed terminal or a processor-time limit stop the run and
    // take its temporaries with it. A file grown past `ulimit -f` is a failed write to report, not
    // a silent death; so is a reader of the output that has gone, and a warning on a standard error
    // nobody reads any more must not end the run at all.
    lumirack::stopOnSignals();
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    return lumirack::scan::run(args, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
