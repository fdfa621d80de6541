#include "Program.h"

#include "platform/Process.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // Before anything is written: the console is a pipe to the launcher that the update stops, and
    // a write there must fail quietly (the log file keeps every line) instead of ending the update.
    twk::Process::IgnoreBrokenPipe();
    twk::updater::Program::Main(argc, argv);
    // An update abandoned with its window may still be running on its background task: the process
    // ends here, without waiting for it and without tearing down what it still uses.
    std::fflush(nullptr);
    std::_Exit(0);
}
