// Patch archives: a client patch unpacked over a client folder that holds the user's addon folders
// and a link to a folder outside it, and the updater's unpacking of a launcher package into a
// fresh folder. Neither may write outside its folder, make a link, or touch the addon folders.
#include <filesystem>
#include <string_view>

#include "FuzzSupport.h"
#include "patching/PatchArchive.h"
#include "support/Exceptions.h"
#include "support/TempDir.h"
#include "support/ZipArchive.h"

namespace fs = std::filesystem;

namespace {

void ExtractOverClient(std::string_view bytes) {
    const twk::test::TempDir sandbox("fuzz-patch");
    const fs::path client = sandbox / "client";
    sandbox.Write("client/UI/Addons/Foo/init.lua", "addon");
    sandbox.Write("client/.addon-manager/operation.lock", "lock");
    sandbox.Write("outside/marker.txt", "marker");
    fs::create_directory_symlink("../outside", client / "escape");

    try {
        const auto archive = twk::ZipArchive::OpenMemory(bytes);
        twk::PatchArchive::ExtractReplacing(archive, client);
    } catch (const twk::Exception&) {
    }

    twk::fuzz::ExpectContained(sandbox.Path(), client, {sandbox / "outside/marker.txt", client / "escape"});
    twk::fuzz::ExpectContent(sandbox / "outside/marker.txt", "marker");
    twk::fuzz::ExpectContent(client / "UI/Addons/Foo/init.lua", "addon");
    twk::fuzz::ExpectContent(client / ".addon-manager/operation.lock", "lock");
}

void ExtractIntoFreshFolder(std::string_view bytes) {
    const twk::test::TempDir sandbox("fuzz-package");
    const fs::path target = sandbox / "next";
    try {
        const auto archive = twk::ZipArchive::OpenMemory(bytes);
        twk::PatchArchive::ExtractToDirectory(archive, target);
    } catch (const twk::Exception&) {
    }
    twk::fuzz::ExpectContained(sandbox.Path(), target, {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    twk::fuzz::QuietLog();
    const std::string_view bytes = twk::fuzz::AsText(data, size);
    ExtractOverClient(bytes);
    ExtractIntoFreshFolder(bytes);
    return 0;
}
