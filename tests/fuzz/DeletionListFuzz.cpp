// Deletion lists (".df"): read and carried out over a small client folder that also holds the
// user's addon folders and links to a folder outside it. Whatever the list says, nothing outside
// the client folder, nothing behind a link and nothing in the addon folders may go.
#include <filesystem>

#include "FuzzSupport.h"
#include "patching/DeletionHandler.h"
#include "support/Exceptions.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    twk::fuzz::QuietLog();
    const twk::test::TempDir sandbox("fuzz-df");
    const fs::path client = sandbox / "client";
    sandbox.Write("client/data/old.bin", "old");
    sandbox.Write("client/a/b/c.txt", "c");
    sandbox.Write("client/UI/Addons/Foo/init.lua", "addon");
    sandbox.Write("client/.addon-manager/operation.lock", "lock");
    sandbox.Write("outside/victim.txt", "victim");
    sandbox.Write("client-other/victim.txt", "sibling");
    fs::create_directory_symlink("../outside", client / "linked");
    fs::create_symlink("../outside/victim.txt", client / "filelink");
    const fs::path list = sandbox.Write("client/9.9.9.df", twk::fuzz::AsText(data, size));

    try {
        twk::DeletionHandler handler(list, client);
        handler.ParseDeletions();
        if (!handler.FilesToDelete().empty()) {
            handler.DeleteFiles();
            handler.CleanupEmptyDirectories();
        }
    } catch (const twk::Exception&) {
    }

    twk::fuzz::ExpectContent(sandbox / "outside/victim.txt", "victim");
    twk::fuzz::ExpectContent(sandbox / "client-other/victim.txt", "sibling");
    twk::fuzz::ExpectContent(client / "UI/Addons/Foo/init.lua", "addon");
    twk::fuzz::ExpectContent(client / ".addon-manager/operation.lock", "lock");
    twk::fuzz::Expect(fs::is_directory(client), "the client folder went");
    return 0;
}
