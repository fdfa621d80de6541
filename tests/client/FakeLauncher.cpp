// A launcher process reduced to one client start: it makes argv[1] its working folder, starts the
// client there and exits at once, leaving the client running.
#include <exception>
#include <filesystem>
#include <iostream>

#include "client/GameClientService.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    try {
        std::filesystem::current_path(argv[1]);
        twk::GameClientService().Launch("127.0.0.1", 7500, "Survivor");
    } catch (const std::exception& ex) {
        std::cerr << ex.what() << '\n';
        return 1;
    }
    return 0;
}
