/*
 * Checks VersionIdentifier parsing, printing, setters, equality, ordering and hashing, the reading
 * of launcher version text, and the line format VersionMap reads. Two parameterized tables drive
 * Parse: one of texts that must parse to given members and printed form, one of texts that must
 * fail with a given exception family and, where set, an exact message. VersionMap tests capture
 * the log to count and compare the warnings for skipped lines.
 */
#include <gtest/gtest.h>

#include "support/Exceptions.h"
#include "support/LogCapture.h"
#include "versions/VersionIdentifier.h"
#include "versions/VersionMap.h"

using namespace twk;

namespace {

// One row of texts that parse: PreRelease and Build use nullopt for absent, which differs from an
// empty string.
struct ParseCase {
    const char* Text;
    int Major, Minor, Patch;
    std::optional<std::string> PreRelease;
    std::optional<std::string> Build;
    const char* Printed;
};

// Lets gtest name a failing row by its input text rather than by the struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.Text << '"';
}

class VersionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VersionParse, ReadsMembersAndPrints) {
    const auto& c = GetParam();
    const auto v = VersionIdentifier::Parse(c.Text);
    EXPECT_EQ(v.Major(), c.Major);
    EXPECT_EQ(v.Minor(), c.Minor);
    EXPECT_EQ(v.Patch(), c.Patch);
    EXPECT_EQ(v.PreRelease(), c.PreRelease);
    EXPECT_EQ(v.Build(), c.Build);
    EXPECT_EQ(v.ToString(), c.Printed);
}

// The rows show that hyphens inside a pre-release are dropped ("rc-1" prints "rc1"), spaces around
// and between the numbers are ignored, a fourth number is dropped, and "1.2.3+" keeps an empty
// build that ToString leaves out.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionParse,
    ::testing::Values(ParseCase{"1.2.3-beta", 1, 2, 3, "beta", std::nullopt, "1.2.3-beta"},
                      ParseCase{"1.2.3-beta+exp.sha.5114f85", 1, 2, 3, "beta", "exp.sha.5114f85",
                                "1.2.3-beta+exp.sha.5114f85"},
                      ParseCase{"1.2.3+build-7", 1, 2, 3, std::nullopt, "build-7", "1.2.3+build-7"},
                      ParseCase{"1.2.3-rc-1", 1, 2, 3, "rc1", std::nullopt, "1.2.3-rc1"},
                      ParseCase{"  1.2.3  ", 1, 2, 3, std::nullopt, std::nullopt, "1.2.3"},
                      ParseCase{"1 . 2 . 3", 1, 2, 3, std::nullopt, std::nullopt, "1.2.3"},
                      ParseCase{"1.2.3.4", 1, 2, 3, std::nullopt, std::nullopt, "1.2.3"},
                      ParseCase{"1.2.3+.a", 1, 2, 3, std::nullopt, ".a", "1.2.3+.a"},
                      ParseCase{"1.2.3+", 1, 2, 3, std::nullopt, "", "1.2.3"},
                      ParseCase{"0.0.0", 0, 0, 0, std::nullopt, std::nullopt, "0.0.0"}));

// Which exception family a failing row expects; the handlers below each check that their family
// matches the row.
enum class Kind { Argument, Format, Overflow, OutOfRange };

struct FailCase {
    const char* Text;
    Kind Expected;
    const char* Message; // null: any message
};

void PrintTo(const FailCase& c, std::ostream* os) {
    *os << '"' << c.Text << '"';
}

class VersionParseFailure : public ::testing::TestWithParam<FailCase> {};

// ArgumentOutOfRangeException is caught before ArgumentException, so if it derives from it,
// out-of-range rows still reach their own handler; any other exception escapes the try and gtest
// reports it.
TEST_P(VersionParseFailure, FailsWithKindAndMessage) {
    const auto& c = GetParam();
    try {
        (void)VersionIdentifier::Parse(c.Text);
        FAIL() << "parsed " << c.Text;
    } catch (const ArgumentOutOfRangeException& e) {
        EXPECT_EQ(c.Expected, Kind::OutOfRange) << c.Text;
        if (c.Message) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    } catch (const ArgumentException& e) {
        EXPECT_EQ(c.Expected, Kind::Argument) << c.Text;
        // Empty or blank text must name the parameter "s".
        EXPECT_EQ(e.ParamName(), "s");
    } catch (const FormatException& e) {
        EXPECT_EQ(c.Expected, Kind::Format) << c.Text;
        if (c.Message) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    } catch (const OverflowException&) {
        EXPECT_EQ(c.Expected, Kind::Overflow) << c.Text;
    }
}

// "1.2" is out of range rather than a format error; the message for " 1.2.3+a+b" keeps the leading
// space, so it quotes the input before trimming; 2147483648 is one past the largest 32-bit int and
// overflows, while "-1.0.0" is out of range.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionParseFailure,
    ::testing::Values(
        FailCase{"", Kind::Argument, nullptr}, FailCase{"   ", Kind::Argument, nullptr},
        FailCase{"1.2", Kind::OutOfRange, nullptr}, FailCase{"1.2.x", Kind::Format, nullptr},
        FailCase{"1.2.3+a+b", Kind::Format, "Invalid version string: 1.2.3+a+b"},
        FailCase{" 1.2.3+a+b", Kind::Format, "Invalid version string:  1.2.3+a+b"},
        FailCase{"1.2.3-", Kind::OutOfRange, "Pre-release identifiers must not be empty."},
        FailCase{"1.2.3-rc.1", Kind::OutOfRange, "Pre-release identifiers must comprise only ASCII alphanumerics and hyphens"},
        FailCase{"1.2.3+a..b", Kind::OutOfRange, "Build metadata identifiers must not be empty."},
        FailCase{"1.2.3+a.", Kind::OutOfRange, "Build metadata identifiers must not be empty."},
        FailCase{"1.2.3+a_b", Kind::OutOfRange, "Build metadata must comprise only ASCII alphanumerics, hyphens, and dots."},
        FailCase{"2147483648.0.0", Kind::Overflow, nullptr},
        FailCase{"-1.0.0", Kind::OutOfRange, nullptr}));

// A negative value for a setter names the parameter "value" and gives the rejected number as text,
// e.g. -4 becomes "-4".
TEST(VersionIdentifier, SettersRejectNegativeNumbersNamingTheValue) {
    VersionIdentifier v;
    try {
        v.SetPatch(-4);
        FAIL();
    } catch (const ArgumentOutOfRangeException& e) {
        EXPECT_STREQ(e.what(), "Patch version must not be negative.");
        EXPECT_EQ(e.ParamName(), "value");
        EXPECT_EQ(e.ActualValue(), "-4");
    }
    // Setting the build first and the pre-release after, then clearing the build, shows the two
    // parts are stored apart.
    v.SetBuild("x");
    v.SetPreRelease("a");
    v.SetBuild(std::nullopt);
    EXPECT_EQ(v.PreRelease(), "a") << "clearing the build keeps the pre-release";
}

TEST(VersionIdentifier, TryParseNeverThrows) {
    // The result starts holding 9.9.9 so the test can see that a failed TryParse resets it to
    // nullopt instead of leaving it.
    std::optional<VersionIdentifier> result = VersionIdentifier::Parse("9.9.9");
    EXPECT_FALSE(VersionIdentifier::TryParse("1.2.3+a+b", result));
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(VersionIdentifier::TryParse("1.0.1", result));
    EXPECT_EQ(result->ToString(), "1.0.1");
}

TEST(VersionIdentifier, EqualityIncludesBuildButOrderingDoesNot) {
    // An empty build is kept as present, which makes this unequal to "1.2.3" although both print
    // "1.2.3".
    const auto empty = VersionIdentifier::Parse("1.2.3+");
    const auto plain = VersionIdentifier::Parse("1.2.3");
    EXPECT_FALSE(empty == plain);
    EXPECT_EQ(empty.ToString(), plain.ToString());
    // CompareTo ignores the build while == compares it, so two versions can order as equal yet not
    // be equal.
    EXPECT_EQ(VersionIdentifier::Parse("1.2.3+a").CompareTo(VersionIdentifier::Parse("1.2.3+b")), 0);
    EXPECT_FALSE(VersionIdentifier::Parse("1.2.3+a") == VersionIdentifier::Parse("1.2.3+b"));
    EXPECT_TRUE(VersionIdentifier() == VersionIdentifier::Parse("0.0.0"));
    EXPECT_EQ(VersionIdentifier().ToString(), "0.0.0");
    // Parse trims the spaces, so both texts give equal values and equal hashes.
    EXPECT_EQ(std::hash<VersionIdentifier>{}(VersionIdentifier::Parse("1.2.3-a+b")),
              std::hash<VersionIdentifier>{}(VersionIdentifier::Parse(" 1.2.3-a+b ")));
}

TEST(VersionIdentifier, Ordering) {
    const auto cmp = [](const char* a, const char* b) {
        return VersionIdentifier::Parse(a).CompareTo(VersionIdentifier::Parse(b));
    };
    EXPECT_GT(cmp("1.2.10", "1.2.9"), 0);
    EXPECT_LT(cmp("1.2.9", "1.2.10"), 0);
    EXPECT_LT(cmp("0.9.9", "1.0.0"), 0);
    // Here a version with a pre-release compares greater than the same version without one.
    EXPECT_GT(cmp("1.2.3-beta", "1.2.3"), 0);
    EXPECT_LT(cmp("1.2.3", "1.2.3-beta"), 0);
    EXPECT_EQ(cmp("1.2.3-beta", "1.2.3-beta"), 0);
    // Comparing two different pre-releases throws, while equal ones compare as zero.
    EXPECT_THROW(cmp("1.2.3-alpha", "1.2.3-beta"), NotImplementedException);
    try {
        cmp("1.2.3-alpha", "1.2.3-beta");
    } catch (const NotImplementedException& e) {
        EXPECT_STREQ(e.what(), "Support for pre-release version comparison is not implemented yet.");
    }
}

TEST(LauncherVersionText, ReadsTrimsAndRefuses) {
    // The text is trimmed, then any number of leading lowercase 'v' are dropped; "v" alone is
    // treated as empty, and uppercase "V" is kept and fails to parse.
    EXPECT_EQ(VersionIdentifier::ParseLauncherVersionText(" v0.7.0\n").ToString(), "0.7.0");
    EXPECT_EQ(VersionIdentifier::ParseLauncherVersionText("vv1.2.3").ToString(), "1.2.3");
    try {
        VersionIdentifier::ParseLauncherVersionText("v");
        FAIL();
    } catch (const InvalidDataException& e) {
        EXPECT_STREQ(e.what(), "Remote launcher version was null, empty, or whitespace.");
    }
    EXPECT_THROW(VersionIdentifier::ParseLauncherVersionText("   "), InvalidDataException);
    EXPECT_THROW(VersionIdentifier::ParseLauncherVersionText("V0.7.0"), FormatException);
}

TEST(VersionMap, CommentsAndBlankLinesGiveAnEmptyMap) {
    test::LogCapture log;
    // Lines may end in \n, \r\n or \r; lines that are blank, or whose first non-blank character is
    // '#', are skipped without a warning.
    const auto map = VersionMap::FromVersionMapString("\n# comment\n   \r\n\t# another = 1.0.0\r");
    EXPECT_TRUE(map->Patches().empty());
    EXPECT_EQ(log.Count(Log::Level::Warning), 0u);
}

TEST(VersionMap, MalformedLinesAreSkippedWithOneWarningEach) {
    test::LogCapture log;
    // Of these seven lines three are kept in file order: whitespace around a line is allowed, but
    // another separator, a second '=', a version that fails to parse, or a trailing '#' comment
    // each skip the line.
    const auto map = VersionMap::FromVersionMapString("1.0.0 = 1.0.1\r\n"
                                                      "1.0.1 -> 1.0.2\n"
                                                      "1.0.1=1.0.2=1.0.3\r"
                                                      "  1.0.1=1.1.0  \n"
                                                      "1.1.0 = x.y.z\n"
                                                      "1.1.0 = 1.2.0 # keep\n"
                                                      "1.1.0=1.2.0");
    ASSERT_EQ(map->Patches().size(), 3u);
    EXPECT_EQ(map->Patches()[0].FromVersion.ToString(), "1.0.0");
    EXPECT_EQ(map->Patches()[0].ToVersion.ToString(), "1.0.1");
    EXPECT_EQ(map->Patches()[1].ToVersion.ToString(), "1.1.0");
    EXPECT_EQ(map->Patches()[2].ToVersion.ToString(), "1.2.0");
    // Each warning quotes the line as written, without its line ending.
    EXPECT_EQ(log.Messages(Log::Level::Warning),
              (std::vector<std::string>{"Skipping malformed version map line: 1.0.1 -> 1.0.2",
                                        "Skipping malformed version map line: 1.0.1=1.0.2=1.0.3",
                                        "Skipping malformed version map line: 1.1.0 = x.y.z",
                                        "Skipping malformed version map line: 1.1.0 = 1.2.0 # keep"}));
}

TEST(VersionMap, EmptyIsShared) {
    // Each call returns the same shared object.
    EXPECT_EQ(VersionMap::Empty().get(), VersionMap::Empty().get());
    EXPECT_TRUE(VersionMap::Empty()->Patches().empty());
}

} // namespace
