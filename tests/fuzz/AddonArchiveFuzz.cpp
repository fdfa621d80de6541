// Addon release archives, unpacked into a fresh staging folder for a release of two packages.
// Nothing may land outside the staging folder, and no link may be made.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "addons/AddonExtraction.h"
#include "support/Exceptions.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace twk::addons;

namespace {

// The seed corpus's archives are laid out for this release.
const AddonRelease& Release() {
    static const AddonRelease release(
        twk::Guid(), std::string("1.0.0"), std::nullopt, std::nullopt, 0, twk::DateTimeOffset(),
        std::vector<std::optional<AddonPackage>>{
            AddonPackage(std::string("my.ui-pack"), std::string("MyUi"), std::string("My UI"),
                         std::string("1.0.0"), std::string("1.2.0"), std::nullopt),
            AddonPackage(std::string("tools.kit"), std::string("Tools"), std::string("Tools"),
                         std::string("1.0.0"), std::string("1.2.0"),
                         std::vector<std::optional<std::string>>{std::string("my.ui-pack")})},
        std::nullopt);
    return release;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    twk::fuzz::QuietLog();
    const twk::test::TempDir sandbox("fuzz-addon");
    const fs::path target = sandbox / "next";
    fs::create_directory(target);
    try {
        AddonExtraction::Extract(twk::fuzz::AsText(data, size), target, Release());
    } catch (const twk::Exception&) {
    }
    twk::fuzz::ExpectContained(sandbox.Path(), target, {});
    // Each package lands in the folder named after its id, whatever the archive calls it.
    for (const fs::path& path : twk::fuzz::Tree(target)) {
        const fs::path top = *path.lexically_relative(target).begin();
        twk::fuzz::Expect(top == "my.ui-pack" || top == "tools.kit", "written outside the package folders");
    }
    return 0;
}
