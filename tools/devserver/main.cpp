// twk-devserver: serves a content folder on 127.0.0.1 as patch server, portal and web site for the
// end-to-end tests and the demo, with switches for the faults a launcher must survive.

#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <pthread.h>

#include "SampleContent.h"
#include "support/TestServer.h"
#include "support/Text.h"

namespace {

// Printed by --help, and after the message of every argument error.
constexpr const char* Usage = R"(Usage: twk-devserver --root DIR [--port N] [--fault SPEC]...
       twk-devserver --sample DIR

Serves every file below DIR at "/" + its relative path on 127.0.0.1 until SIGINT or SIGTERM.
The portal's addresses have no extension: a file present at start with an extension is also
served without it ("api/status.json" at "/api/status"), and "index.EXT" at its folder's path
("api/addons/index.json" at "/api/addons", for every query).

  --root DIR     the content folder (files added while running are served too)
  --port N       the port to listen on; 0 or none: a free port chosen by the system
  --fault SPEC   make requests of one path fail; SPEC is PATH:KIND=VALUE[,count=N]
                   drop=BYTES      close the connection after BYTES body bytes
                   stall=MS        wait MS milliseconds before sending the body
                   status=CODE     answer CODE with an empty body
                   throttle=MS     pause MS milliseconds between 64 KiB pieces
                 count=N applies it to the next N requests of the path (default: all of them).
                 Several faults of one path are used in the order given.
  --sample DIR   write a sample community (the launcher package made of the build's launcher
                 folder, client patches, servers, news, addons) into DIR and exit
  --help         show this text

Prints "Serving DIR at http://127.0.0.1:PORT" once it listens.
)";

// Accepts only a whole decimal string. Empty text, trailing characters (as in "80x") or an
// out-of-range value give nullopt. A leading minus sign parses, so callers reject negatives
// themselves.
std::optional<std::int64_t> Number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// One parsed --fault: the request path and the server fault it triggers.
struct PathFault {
    std::string Path;
    twk::test::Fault Fault;
};

// Splits at the last colon, so the path may itself contain colons, and the path must start with
// '/'. Count defaults to -1 (all requests), and count may appear anywhere. Exactly one kind is
// allowed. For example, "/api/status:stall=500,count=2" gives a 500 ms stall for two requests,
// while "/x:drop=1,stall=2" is rejected.
std::optional<PathFault> ParseFault(std::string_view faultText) {
    const auto colon = faultText.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || faultText.front() != '/') {
        return std::nullopt;
    }
    PathFault result{std::string(faultText.substr(0, colon)), {}};
    result.Fault.Count = -1;
    bool kindGiven = false;
    for (const auto part : twk::Text::Split(faultText.substr(colon + 1), ',')) {
        const auto equals = part.find('=');
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        const auto key = part.substr(0, equals);
        const auto value = Number(part.substr(equals + 1));
        if (!value || *value < 0) {
            return std::nullopt;
        }
        if (key == "count") {
            result.Fault.Count = static_cast<int>(*value);
            continue;
        }
        if (kindGiven) {
            return std::nullopt;
        }
        kindGiven = true;
        if (key == "drop") {
            result.Fault.DropAfterBytes = *value;
        } else if (key == "stall") {
            result.Fault.StallBeforeBody = std::chrono::milliseconds(*value);
        } else if (key == "status" && *value >= 100 && *value <= 999) {
            result.Fault.Status = static_cast<int>(*value);
        } else if (key == "throttle") {
            result.Fault.Throttle = std::chrono::milliseconds(*value);
        } else {
            return std::nullopt;
        }
    }
    // A fault with no kind, or one that would apply to zero requests, is rejected.
    if (!kindGiven || result.Fault.Count == 0) {
        return std::nullopt;
    }
    return result;
}

// The extensionless addresses of the files below the root, where no file answers them itself.
void ServeWithoutExtensions(twk::test::TestServer& server, const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    // The error_code overloads make any walk error end the loop instead of throwing. Only files
    // present at this moment get an alias.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& file = it->path();
        if (!it->is_regular_file(ec) || !file.has_extension()) {
            continue;
        }
        const fs::path relative = file.lexically_relative(root);
        // Maps "api/status.json" to "api/status" and "api/addons/index.json" to "api/addons". An
        // index file directly in the root gives an empty alias, which is skipped.
        const fs::path alias =
            relative.stem() == "index" ? relative.parent_path() : relative.parent_path() / relative.stem();
        // A real file at the alias path is left to answer for itself.
        if (alias.empty() || fs::is_regular_file(root / alias, ec)) {
            continue;
        }
        twk::test::ServedResource resource;
        resource.File = file;
        resource.ContentType = twk::test::TestServer::ContentTypeFor(file);
        server.Serve("/" + alias.generic_string(), std::move(resource));
    }
}

// Usage errors exit with 2, while runtime failures elsewhere exit with 1.
int Fail(const std::string& message) {
    std::cerr << "twk-devserver: " << message << "\n\n" << Usage;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<std::filesystem::path> root;
    std::uint16_t port = 0;
    std::vector<PathFault> faults;
    // Every option except help takes a value, so an option given last fails. --sample exits at
    // once, ignoring any other options.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << Usage;
            return 0;
        }
        if (i + 1 >= argc) {
            return Fail("unknown or incomplete option " + std::string(arg));
        }
        const std::string_view value = argv[++i];
        if (arg == "--sample") {
            try {
                twk::devserver::WriteSampleContent(std::filesystem::path(value));
            } catch (const std::exception& ex) {
                std::cerr << "twk-devserver: " << ex.what() << '\n';
                return 1;
            }
            std::cout << "Sample content written to " << value << std::endl;
            return 0;
        }
        if (arg == "--root") {
            root = std::filesystem::path(value);
        } else if (arg == "--port") {
            const auto number = Number(value);
            // Port 0 is allowed and lets the system pick a free port.
            if (!number || *number < 0 || *number > 65535) {
                return Fail("not a port: " + std::string(value));
            }
            port = static_cast<std::uint16_t>(*number);
        } else if (arg == "--fault") {
            auto fault = ParseFault(value);
            if (!fault) {
                return Fail("not a fault: " + std::string(value));
            }
            faults.push_back(std::move(*fault));
        } else {
            return Fail("unknown option " + std::string(arg));
        }
    }
    if (!root) {
        return Fail("--root is required");
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(*root, ec)) {
        return Fail("not a folder: " + root->string());
    }

    // Block the stop signals before the server starts its threads, so that they inherit the mask
    // and only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        // Constructed inside the try, so a failure to listen is reported with exit code 1.
        twk::test::TestServer server(port);
        server.ServeFolder(*root);
        ServeWithoutExtensions(server, *root);
        for (auto& fault : faults) {
            server.AddFault(fault.Path, std::move(fault.Fault));
        }
        // std::endl flushes, so a parent process watching stdout sees the address as soon as the
        // server listens.
        std::cout << "Serving " << root->string() << " at " << server.BaseUrl() << std::endl;
        int received = 0;
        // Blocks until SIGINT or SIGTERM. Leaving the scope then destroys the server before main
        // returns 0.
        sigwait(&stopSignals, &received);
    } catch (const std::exception& ex) {
        std::cerr << "twk-devserver: " << ex.what() << '\n';
        return 1;
    }
    return 0;
}
