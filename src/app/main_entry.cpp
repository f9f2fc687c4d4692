#include "app/startup.h"

int main(int argc, char** argv) {
    return lumirack::runProgram(argc, argv);
}
