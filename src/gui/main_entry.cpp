// SPDX-License-Identifier: GPL-3.0-or-later
#include <iostream>

#include "gui/command_line.h"
#include "gui/startup.h"

int main(int argc, char** argv) {
    // When answerWithoutWindow() returns a status, the command line has been answered and the
    // program exits with it before any application object or window is made.
    if (const auto status = lumirack::answerWithoutWindow({argv + 1, argv + argc}, std::cout)) {
        return *status;
    }
    return lumirack::runProgram(argc, argv);
}
