// Server status: the portal's "/api/status" answer, and "servers.json" read by the real service
// from its working folder (the portal address there is not http, so no request is ever sent).
#include <filesystem>
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "status/ServerStatus.h"
#include "status/ServerStatusService.h"
#include "support/Exceptions.h"
#include "support/Json.h"
#include "support/TempDir.h"
#include "support/Text.h"

namespace fs = std::filesystem;

namespace {

// Any text, whether valid JSON or not, must either give a response or fail with a twk::Exception;
// only such a failure is caught, so any other exception or a crash reaches the fuzzer.
void ReadPortalAnswer(std::string_view body) {
    try {
        (void)twk::ServerStatusResponse::FromJson(twk::Json::Parse(body));
    } catch (const twk::Exception&) {
    }
}

// The same input is written as the servers file in a fresh temp folder, and the service must still
// return a list whose servers each have a name that is unique.
void ReadLocalFile(std::string_view text) {
    const twk::test::TempDir folder("fuzz-status");
    folder.Write(twk::ServerStatusService::LocalServersFileName, text);
    const fs::path previous = fs::current_path();
    // The service finds the servers file through the working folder, so the process moves into the
    // temp folder for the read and then moves back.
    fs::current_path(folder.Path());
    try {
        const auto servers = twk::ServerStatusService("no-portal").GetServerStatuses();
        std::set<std::string> names;
        for (const auto& server : servers) {
            twk::fuzz::Expect(server && server->ServerName(), "a server without a name in the list");
            // Names are compared in lower-case ASCII, so "Alpha" and "ALPHA" count as a duplicate;
            // insert's second is false when the name is already in the set.
            twk::fuzz::Expect(names.insert(twk::Text::ToLowerAscii(*server->ServerName())).second,
                              "two servers of the same name in the list");
        }
    } catch (const twk::Exception&) {
        // The old working folder is restored here as well as below, so it is back before Fail
        // runs.
        fs::current_path(previous);
        twk::fuzz::Fail("a bad servers.json failed the whole list");
    }
    fs::current_path(previous);
}

} // namespace

// Each input is read both as a portal answer and as a local servers file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    twk::fuzz::QuietLog();
    const std::string_view text = twk::fuzz::AsText(data, size);
    ReadPortalAnswer(text);
    ReadLocalFile(text);
    return 0;
}
