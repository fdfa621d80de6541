#include "Program.h"

#include "platform/Process.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // Before anything is written: a console whose reader has gone must not end the launcher.
    twk::Process::IgnoreBrokenPipe();
    const int exitCode = twk::launcher::Program::Main(argc, argv);
    // A started client's output readers may still be writing its log: the process ends here,
    // without tearing down what they still use.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
