// Reports what it sees of the machine's processes:
//   twk_namespace_probe <report file> <program name> <exit code> [program to leave running]
// writes "init <command line of PID 1>" and "seen <number of processes named program name>" into the
// report, starts the program to leave running (if given) without waiting for it, and exits with
// the exit code.
#include <fstream>
#include <string>

#include "platform/Process.h"
#include "support/TextFile.h"

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        return 2;
    }
    std::string init;
    std::ifstream cmdline("/proc/1/cmdline", std::ios::binary);
    for (char c = 0; cmdline.get(c);) {
        init += c == '\0' ? ' ' : c;
    }
    twk::TextFile::WriteAll(argv[1], "init " + init + "\nseen " +
                                         std::to_string(twk::Process::GetProcessIdsByName(argv[2]).size()) +
                                         "\n");
    if (argc == 5) {
        twk::ProcessStartInfo leftover;
        leftover.FileName = argv[4];
        leftover.Arguments = {"60"};
        twk::Process::Start(leftover);
    }
    return std::stoi(argv[3]);
}
