#include "Program.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int exitCode = twk::launcher::Program::Main(argc, argv);
    // A started client's output readers may still be writing its log: the process ends here,
    // without tearing down what they still use.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
