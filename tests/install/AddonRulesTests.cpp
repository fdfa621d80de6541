/*
 * Checks the installer's rules apart from file-system failures: the package id rule, release
 * validation through ValidatePackages, and the installation record .installed.json with its
 * invariants and size limit. It also checks conflicts with packages owned by another addon,
 * unmanaged folders or the per-user ui-packages folder. Package and Release build minimal catalog
 * objects with defaults, so each case changes one thing. The fixtures reuse InstallTest's
 * Installer(), Snapshot and ExpectFailure.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "InstallFixture.h"
#include "addons/AddonJsonContext.h"

using namespace twk;
using namespace twk::addons;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

TEST(AddonPackageIds, FollowTheIdRule) {
    // Ids of 64 + 1 + 63 = 128 characters pass and one character more fails. The "twk." prefix is
    // refused while "twkx." is accepted, and an absent id is refused like an empty one.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"my.addon-ui", true},
        {"a.b", true},
        {"my_addon.x9", true},
        {std::string(64, 'a') + "." + std::string(63, 'b'), true},
        {std::string(64, 'a') + "." + std::string(64, 'b'), false},
        {"ab", false},
        {"abc", false},
        {".my.addon", false},
        {"my.addon.", false},
        {"my..addon", false},
        {"My.Addon", false},
        {"twk.addon", false},
        {"twk.", false},
        {"twkx.addon", true},
        {"my addon.x", false},
        {"my/addon.x", false},
        {"con.addon", false},
        {"nul.x", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& [id, valid] : cases) {
        // value_or labels the absent case, since printing the optional itself would show nothing
        // useful.
        EXPECT_EQ(AddonInstallation::ValidId(id), valid) << id.value_or("<absent>");
    }
}

// Defaults describe a valid package: no requirements, version 1.0.0 matching Release's default
// version, and API 1.2.0.
AddonPackage Package(std::optional<std::string> id, std::optional<std::string> folder,
                     std::optional<std::vector<std::optional<std::string>>> requirements =
                         std::vector<std::optional<std::string>>{},
                     std::optional<std::string> version = "1.0.0", std::optional<std::string> api = "1.2.0") {
    return AddonPackage(std::move(id), std::move(folder), "Name", std::move(version), std::move(api),
                        std::move(requirements));
}

AddonRelease Release(std::optional<std::vector<std::optional<AddonPackage>>> packages,
                     std::optional<std::string> version = "1.0.0") {
    // Only packages and version vary. The identifiers, sizes and dates are left empty or zero, so
    // the cases show that ValidatePackages judges packages and versions.
    return AddonRelease(Guid(), std::move(version), std::nullopt, std::nullopt, 0, DateTimeOffset(),
                        std::move(packages), std::nullopt);
}

TEST(AddonReleaseCheck, RefusesWhatCannotBePlacedSafely) {
    using Packages = std::vector<std::optional<AddonPackage>>;
    using Requirements = std::vector<std::optional<std::string>>;
    Packages many;
    // Thirty-three distinct packages. The first 32 form the largest release accepted and all 33
    // one too many.
    for (int i = 0; i < 33; ++i) {
        many.emplace_back(Package("p.n" + std::to_string(i), "F" + std::to_string(i)));
    }
    Packages full(many.begin(), many.begin() + 32);
    const std::string invalidMeta = "The catalog returned invalid package metadata.";
    const std::string badVersion = "Invalid addon version; expected major.minor.patch.";
    struct Case {
        const char* label;
        AddonRelease release;
        std::string message; // empty: accepted
    } cases[] = {
        {"two packages, one needing the other",
         Release(Packages{Package("a.ui", "Ui", Requirements{"a.core"}), Package("a.core", "Core")}), ""},
        {"32 packages", Release(full), ""},
        {"33 packages", Release(many), "A release must contain between 1 and 32 packages."},
        {"no packages", Release(Packages{}), "A release must contain between 1 and 32 packages."},
        {"absent packages", Release(std::nullopt), "A release must contain between 1 and 32 packages."},
        {"release version", Release(Packages{Package("a.ui", "Ui")}, "1.0"), badVersion},
        {"absent entry", Release(Packages{std::nullopt}), invalidMeta},
        {"upper-case id", Release(Packages{Package("My.Addon", "Ui")}), invalidMeta},
        {"reserved id", Release(Packages{Package("twk.addon", "Ui")}), invalidMeta},
        {"short id", Release(Packages{Package("ab", "Ui")}), invalidMeta},
        {"folder ..", Release(Packages{Package("a.ui", "..")}), invalidMeta},
        {"folder with slash", Release(Packages{Package("a.ui", "x/y")}), invalidMeta},
        {"package version", Release(Packages{Package("a.ui", "Ui", Requirements{}, "1.0.1")}), invalidMeta},
        {"api version", Release(Packages{Package("a.ui", "Ui", Requirements{}, "1.0.0", "v1")}), badVersion},
        {"same id", Release(Packages{Package("a.ui", "One"), Package("a.ui", "Two")}),
         "The release contains duplicate packages."},
        {"folders differing in case", Release(Packages{Package("a.one", "Ui"), Package("a.two", "UI")}),
         "The release contains duplicate packages."},
        {"folders differing in case beyond ASCII",
         Release(Packages{Package("a.one", "\u00C4rger"), Package("a.two", "\u00E4RGER")}),
         "The release contains duplicate packages."},
        {"absent requirements", Release(Packages{Package("a.ui", "Ui", std::nullopt)}),
         "The release has dependencies missing from its ZIP."},
        {"requirement outside", Release(Packages{Package("a.ui", "Ui", Requirements{"b.core"})}),
         "The release has dependencies missing from its ZIP."},
        {"absent requirement", Release(Packages{Package("a.ui", "Ui", Requirements{std::nullopt})}),
         "The release has dependencies missing from its ZIP."},
    };
    for (const auto& c : cases) {
        try {
            // Returning normally counts as acceptance, which only the cases with an empty message
            // expect.
            AddonInstallation::ValidatePackages(c.release);
            EXPECT_EQ(c.message, "") << c.label;
        } catch (const InvalidDataException& e) {
            // Any InvalidDataException must carry the case's exact message. Other exception types
            // escape and fail the test.
            EXPECT_EQ(std::string(e.what()), c.message) << c.label;
        }
    }
}

class AddonReceipts : public InstallTest {};

TEST_F(AddonReceipts, RefusesRecordsThatBreakTheirInvariants) {
    const std::string a = "00000000-0000-4000-8000-000000000001";
    const std::string b = "00000000-0000-4000-8000-000000000002";
    // Builds one record whose ListingId and ReleaseId are the same GUID, with the package id list
    // given as raw JSON so null and empty lists can be written.
    const auto receipt = [](const std::string& listing, const std::string& ids) {
        return "{\"ListingId\":\"" + listing + "\",\"ReleaseId\":\"" + listing +
               "\",\"Name\":\"n\",\"Version\":\"1.0.0\",\"PackageIds\":" + ids + "}";
    };
    const std::string identities = "The addon installation record contains invalid identities.";
    struct Case {
        const char* label;
        std::string text;
        std::string message;
    } cases[] = {
        {"null", "null", "The addon installation record is invalid."},
        {"null element", "[null]", "The addon installation record is invalid."},
        {"shared listing", "[" + receipt(a, "[\"a.one\"]") + "," + receipt(a, "[\"a.two\"]") + "]",
         identities},
        {"no package ids", "[" + receipt(a, "[]") + "]", identities},
        {"absent package ids", "[" + receipt(a, "null") + "]", identities},
        {"invalid package id", "[" + receipt(a, "[\"../x\"]") + "]", identities},
        {"null package id", "[" + receipt(a, "[null]") + "]", identities},
        {"shared package", "[" + receipt(a, "[\"a.one\"]") + "," + receipt(b, "[\"a.one\"]") + "]",
         "The addon installation record contains duplicate package ownership."},
        {"package twice in one", "[" + receipt(a, "[\"a.one\",\"a.one\"]") + "]",
         "The addon installation record contains duplicate package ownership."},
    };
    // Each case overwrites the same record file and expects listing to refuse it with its own
    // message.
    for (const auto& c : cases) {
        Temp().Write("client/UI/Addons/.installed.json", c.text);
        ExpectFailure<InvalidDataException>([&] { Installer().Installed(); }, c.message, c.label);
    }
    // A trailing comma is malformed JSON, reported as a JsonException rather than a record error.
    Temp().Write("client/UI/Addons/.installed.json", "[" + receipt(a, "[\"a.one\"]") + ",]");
    EXPECT_THROW(Installer().Installed(), JsonException);

    Temp().Write("client/UI/Addons/.installed.json",
                 "[" + receipt(a, "[\"a.one\"]") + "," + receipt(b, "[\"b.one\"]") + "]");
    // Two records with distinct listings and packages are accepted. The addon folder holds only
    // the record file, so no folder counts as unmanaged.
    EXPECT_EQ(Installer().Installed().size(), 2u);
    EXPECT_EQ(Installer().UnmanagedDirectories().size(), 0u);
}

TEST_F(AddonReceipts, AreReadUpToTheirSizeLimit) {
    // Valid JSON padded with white space to exactly the limit, then one byte more.
    std::string text = "[]";
    // Pads "[]" with spaces to exactly MaxReceiptBytes. For a limit of 100, that is 2 + 98 spaces;
    // one more space then exceeds it.
    text.append(static_cast<std::size_t>(AddonInstallation::MaxReceiptBytes) - text.size(), ' ');
    Temp().Write("client/UI/Addons/.installed.json", text);
    EXPECT_TRUE(Installer().Installed().empty());
    Temp().Write("client/UI/Addons/.installed.json", text + " ");
    ExpectFailure<InvalidDataException>([&] { Installer().Installed(); },
                                        "The addon installation record is too large.");
}

class AddonConflicts : public InstallTest {};

TEST_F(AddonConflicts, PackagesOwnedElsewhereStopTheInstall) {
    const auto a = MakeAddon(1, "1.0.0", {{"a.one", "One"}}, "A");
    Installer().Install(a.Listing, a.Archive, false);
    const auto before = Snapshot(Addons());

    // Listing 2 claims a.one, which listing 1 already owns, so the ownership check refuses it.
    const auto claimsA = MakeAddon(2, "1.0.0", {{"b.one", "One"}, {"a.one", "Two"}});
    ExpectFailure<IOException>([&] { Installer().Install(claimsA.Listing, claimsA.Archive, false); },
                               "Another installed addon owns a package in this release.");

    // An unrecorded b.one folder does not change the refusal of claimsA, but it does stop a
    // release that claims b.one alone.
    fs::create_directories(Addons() / "b.one");
    ExpectFailure<IOException>([&] { Installer().Install(claimsA.Listing, claimsA.Archive, false); },
                               "Another installed addon owns a package in this release.");
    const auto b = MakeAddon(2, "1.0.0", {{"b.one", "One"}});
    ExpectFailure<IOException>([&] { Installer().Install(b.Listing, b.Archive, false); },
                               "An unmanaged directory already exists: " + (Addons() / "b.one").string());
    fs::remove(Addons() / "b.one");

    // A package is known by its manifest, whatever its folder is called.
    Temp().Write("client/UI/Addons/Hand Made/package.xml", "<Whatever id=\"b.one\"/>");
    ExpectFailure<IOException>([&] { Installer().Install(b.Listing, b.Archive, false); },
                               "Package 'b.one' is already installed outside this managed addon: " +
                                   (Addons() / "Hand Made").string());
    fs::remove_all(Addons() / "Hand Made");

    // A package in the per-user ui-packages folder with the same id also blocks the install,
    // whatever its version.
    Temp().Write("data/Tarnwick/ui-packages/copy/package.xml", "<Package id=\"b.one\" version=\"0.1.0\"/>");
    ExpectFailure<IOException>([&] { Installer().Install(b.Listing, b.Archive, false); },
                               "Package 'b.one' is already installed outside this managed addon: " +
                                   (UiPackages() / "copy").string());
    // A manifest with a DOCTYPE is refused as XML instead of being parsed.
    Temp().Write("data/Tarnwick/ui-packages/copy/package.xml", "<!DOCTYPE x []><Package id=\"b.one\"/>");
    EXPECT_THROW(Installer().Install(b.Listing, b.Archive, false), XmlException);

    EXPECT_EQ(Snapshot(Addons()), before);
    EXPECT_FALSE(fs::exists(Next()));

    // The user's own packages under other ids, and the addon's own folders on update, are fine.
    Temp().Write("data/Tarnwick/ui-packages/copy/package.xml", "<Package id=\"c.other\"/>");
    Temp().Write("data/Tarnwick/ui-packages/bare/readme.txt", "no manifest");
    Installer().Install(b.Listing, b.Archive, false);
    const auto a2 = MakeAddon(1, "1.1.0", {{"a.one", "One"}}, "A");
    Installer().Install(a2.Listing, a2.Archive, false);
    EXPECT_EQ(ReadFile(Addons() / "a.one" / "main.lua"), "-- a.one 1.1.0\n");
}

// A named pipe in a manifest's place would block the installer, holding its lock, for as long as
// nobody writes to it.
TEST_F(AddonConflicts, AManifestThatIsNoRegularFileIsNeverRead) {
    const auto b = MakeAddon(2, "1.0.0", {{"b.one", "One"}});
    for (const fs::path& folder : {Addons() / "Piped", UiPackages() / "piped"}) {
        SCOPED_TRACE(folder);
        fs::create_directories(folder);
        const fs::path pipe = folder / "package.xml";
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        // The install runs on another thread, so a blocking read on the pipe cannot hang the whole
        // test run.
        auto install = std::async(std::launch::async, [&] {
            ExpectFailure<IOException>([&] { Installer().Install(b.Listing, b.Archive, false); },
                                       "Not a regular file : '" + pipe.string() + "'");
        });
        if (install.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
            ADD_FAILURE() << "the installer is still waiting on the pipe";
            // A writer that comes and goes lets the blocked reader see the end of the file.
            ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
        }
        // Waits for the install thread to finish before its folder is removed.
        install.get();
        fs::remove_all(folder);
    }
    // Neither pipe let the install through, and once both are gone the same install succeeds.
    EXPECT_FALSE(fs::exists(Addons() / "b.one"));
    Installer().Install(b.Listing, b.Archive, false);
}

} // namespace
