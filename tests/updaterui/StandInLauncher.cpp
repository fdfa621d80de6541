// A launcher stand-in for the update window's tests: it notes each start in "started.txt" beside
// itself and then stays until it is stopped (at most two minutes, so that none outlives a run).
#include "platform/Process.h"

#include <chrono>
#include <fstream>
#include <thread>

int main() {
    std::ofstream(twk::Process::CurrentExecutableFolder() / "started.txt", std::ios::app) << "started\n";
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}
