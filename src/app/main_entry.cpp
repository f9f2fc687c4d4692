// SPDX-License-Identifier: GPL-3.0-or-later
#include <iostream>

#include "app/command_line.h"
#include "app/startup.h"

// Returns the status answerWithoutWindow gives for the command line; only when it gives none does
// runProgram start the window.
int main(int argc, char** argv) {
    if (const auto status = lumirack::answerWithoutWindow({argv + 1, argv + argc}, std::cout)) {
        return *status;
    }
    return lumirack::runProgram(argc, argv);
}
