// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <iostream>

#include "scan/scan_tool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The bar depends on standard error, not standard output, being a terminal.
    return lumirack::scan::run(args, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
