#include "Program.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    twk::updater::Program::Main(argc, argv);
    // An update abandoned with its window may still be running on its background task: the process
    // ends here, without waiting for it and without tearing down what it still uses.
    std::fflush(nullptr);
    std::_Exit(0);
}
