/*
 * Checks the addon version rules through AddonCompatibility. ParseVersion is expected to accept
 * only plain major.minor.patch text of at most 32 characters and to order versions numerically.
 * NeedsWarning is expected to compare the client's API version with each package's target. Every
 * rejected input must raise InvalidDataException carrying exactly one shared message, and
 * ExpectInvalid asserts this.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "addons/AddonCompatibility.h"
#include "support/Exceptions.h"

using namespace twk;
using namespace twk::addons;

namespace {

const std::string VersionFailure = "Invalid addon version; expected major.minor.patch.";

// Only InvalidDataException is caught: any other exception escapes and gtest fails the test, and a
// call that returns normally is reported under the label.
void ExpectInvalid(const std::function<void()>& action, const std::string& label) {
    try {
        action();
        ADD_FAILURE() << label << ": no failure";
    } catch (const InvalidDataException& e) {
        EXPECT_EQ(std::string(e.what()), VersionFailure) << label;
    }
}

TEST(AddonCompatibility, StrictVersionsParse) {
    EXPECT_EQ(AddonCompatibility::ParseVersion("0.0.0"), (AddonVersion{0, 0, 0}));
    EXPECT_EQ(AddonCompatibility::ParseVersion("1.2.3"), (AddonVersion{1, 2, 3}));
    EXPECT_EQ(AddonCompatibility::ParseVersion("2147483647.0.0"), (AddonVersion{2147483647, 0, 0}));
    EXPECT_EQ(AddonCompatibility::ParseVersion("10.20.30"), (AddonVersion{10, 20, 30}));
    // 32 characters exactly.
    EXPECT_EQ(AddonCompatibility::ParseVersion("1000000000.1000000000.1000000000"),
              (AddonVersion{1000000000, 1000000000, 1000000000}));
}

// The cases cover overflow, wrong part counts, empty parts, leading zeros, pre-release or build
// suffixes, signs, surrounding white space, a full-width digit, and empty or absent text.
TEST(AddonCompatibility, AnythingButAStrictVersionFails) {
    const std::optional<std::string> cases[] = {
        "2147483648.0.0",
        "0.0.99999999999",
        "1.2",
        "1.2.3.4",
        "1..3",
        ".1.2",
        "1.2.",
        "01.2.3",
        "1.02.3",
        "1.2.03",
        "1.2.3-beta",
        "1.2.3+b",
        "v1.2.3",
        " 1.2.3",
        "1.2.3 ",
        "1.2.3\n",
        "1.2.-3",
        "+1.2.3",
        "1.2.３",
        "",
        std::nullopt,
        // 33 characters of three parts (the numbers would not fit anyway; the length decides first).
        "0000000000000000000000000000001.0",
        "1.2.0000000000000000000000000003",
    };
    for (const auto& text : cases) {
        // An absent case is labelled "(absent)" so its failure message stays readable.
        ExpectInvalid([&] { AddonCompatibility::ParseVersion(text); }, text.value_or("(absent)"));
    }
}

TEST(AddonCompatibility, VersionsOrderNumerically) {
    const auto v = [](const char* t) { return AddonCompatibility::ParseVersion(t); };
    EXPECT_GT(v("10.0.0"), v("9.0.0"));
    EXPECT_GT(v("1.10.0"), v("1.9.5"));
    EXPECT_GT(v("2.10.0"), v("2.9.0"));
    EXPECT_LT(v("1.2.3"), v("1.2.4"));
    EXPECT_EQ(v("1.2.3"), v("1.2.3"));
}

// Only the API target varies; the other package fields stay fixed.
AddonPackage Targeting(std::optional<std::string> api) {
    return AddonPackage("my.pack", "Pack", "Pack", "1.0.0", std::move(api), std::nullopt);
}

TEST(AddonCompatibility, WarningOnlyForAnotherMajorOrMinorApi) {
    struct Case {
        const char* client;
        std::vector<std::optional<AddonPackage>> packages;
        bool warns;
    };
    // Patch numbers never matter: a 3.4.9 target against a 3.4.0 client gives no warning, while
    // another major or minor does, and an empty package list gives none.
    const Case cases[] = {
        {"3.4.0", {Targeting("3.4.9"), Targeting("3.4.0")}, false},
        {"3.4.7", {Targeting("3.4.0")}, false},
        {"3.4.0", {}, false},
        {"3.4.0", {Targeting("3.4.0"), Targeting("3.5.0")}, true},
        {"3.4.0", {Targeting("4.4.0")}, true},
        {"3.4.0", {Targeting("3.3.0")}, true},
        // The first differing package decides; later packages are not read.
        {"3.4.0", {Targeting("2.0.0"), Targeting("not a version")}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddonCompatibility::NeedsWarning(c.client, c.packages), c.warns) << c.client;
    }
}

// Text that is not strict fails whether it comes from the client or from any package. An absent
// client text, package or API text fails the same way, with the same message.
TEST(AddonCompatibility, WarningTestFailsOnVersionsThatAreNotStrict) {
    ExpectInvalid([] { AddonCompatibility::NeedsWarning("3.4", {}); }, "client 3.4");
    ExpectInvalid([] { AddonCompatibility::NeedsWarning(std::nullopt, {Targeting("3.4.0")}); },
                  "no client text");
    ExpectInvalid(
        [] {
            AddonCompatibility::NeedsWarning("3.4.0", {Targeting("3.4.0"), Targeting("3.4")});
        },
        "package 3.4");
    ExpectInvalid([] { AddonCompatibility::NeedsWarning("3.4.0", {Targeting(std::nullopt)}); },
                  "no package API");
    ExpectInvalid([] { AddonCompatibility::NeedsWarning("3.4.0", {std::nullopt}); }, "absent package");
}

} // namespace
