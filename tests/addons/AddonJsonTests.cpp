/*
 * Checks the JSON binding of addon catalogue records: listings, releases, packages and screenshots
 * read from catalogue responses, and install receipts written and read back. Reading matches
 * member names in any letter case, skips unknown members, and turns null or missing values into
 * absent optionals or zero. Any value of the wrong form raises a JsonException for the whole
 * document. Records compare member by member, so expected values are built with their constructors
 * and compared whole.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <unordered_set>

#include "addons/AddonCatalogPage.h"
#include "addons/AddonJsonContext.h"
#include "support/Exceptions.h"

using namespace twk;
using namespace twk::addons;

namespace {

// Fixed hyphenated GUIDs used both in the documents and in the expected records.
const char* const ListingId = "0f8fad5b-d9cb-469f-a165-70867728950e";
const char* const ReleaseId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const char* const ShotId = "c9bf9e57-1685-4c89-bafb-ff5af830be8a";

// Falls back to a zero-identity listing when the document reads as null, so the test can go on
// after the non-fatal check fails instead of dereferencing an empty optional.
AddonListing ReadOne(const std::string& json) {
    auto listing = AddonJsonContext::ReadListing(json);
    EXPECT_TRUE(listing.has_value());
    return listing.value_or(AddonListing(Guid(), {}, {}, {}, {}));
}

TEST(AddonJson, ListingWithOnlyItsIdReadsWithEveryOtherMemberAbsentOrZero) {
    const AddonListing listing = ReadOne(std::string(R"({"id": ")") + ListingId + "\"}");
    EXPECT_EQ(listing,
              AddonListing(Guid::Parse(ListingId), std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(listing.Downloads(), 0);
    EXPECT_FALSE(listing.Screenshots().has_value());
    EXPECT_FALSE(listing.LatestRelease().has_value());

    // A missing release reads with the zero identity and the smallest date-time.
    const auto bare = AddonJsonContext::ReadListing(R"({"LatestRelease": {}})");
    // ASSERT ends the test here, since the checks below dereference both optionals.
    ASSERT_TRUE(bare && bare->LatestRelease());
    EXPECT_TRUE(bare->Id().IsEmpty());
    EXPECT_TRUE(bare->LatestRelease()->Id().IsEmpty());
    EXPECT_EQ(bare->LatestRelease()->PublishedAt(), DateTimeOffset::MinValue());
    EXPECT_EQ(bare->LatestRelease()->PublishedAt().ToString(), "0001-01-01T00:00:00.0000000+00:00");
    EXPECT_FALSE(bare->LatestRelease()->Packages().has_value());
}

// Member names use several letter cases and must all bind, and an unknown member with nested
// content is skipped. Bytes is 9007199254740993, which is 2^53 + 1 and cannot be held exactly by a
// double, so reading it exactly shows integers bypass floating point. A Downloads value of -5 is
// kept as is.
TEST(AddonJson, FullListingBindsEveryMemberWhateverTheLetterCase) {
    const std::string json = std::string(R"({
      "ID": ")") + ListingId +
                             R"(", "name": "Map Pins", "DESCRIPTION": "Pins", "author": "Vell",
      "Unknown": {"deep": [1, 2, {"x": null}]},
      "latestrelease": {
        "id": ")" + ReleaseId +
                             R"(", "version": "1.2.3", "changelog": null, "sha256": "AB12",
        "bytes": 9007199254740993, "publishedAt": "2024-05-06T07:08:09.1234567+02:00",
        "packages": [
          {"id": "my.pins", "folder": "MyPins", "name": "Pins", "version": "1.2.3", "apiVersion": "3.4.0",
           "requirements": ["my.core", null]},
          null
        ],
        "downloadPath": "/api/addons/x"
      },
      "downloads": -5, "downloadsLast7Days": 2,
      "screenshots": [{"id": ")" +
                             ShotId + R"(", "url": "/u", "thumbnailUrl": "/t", "width": 1920, "height": 1}]
    })";
    const AddonListing listing = ReadOne(json);

    const AddonPackage package("my.pins", "MyPins", "Pins", "1.2.3", "3.4.0",
                               std::vector<std::optional<std::string>>{"my.core", std::nullopt});
    // 07:08:09 at +02:00 is 05:08:09 UTC, so the UTC time is 5 hours plus the minutes and seconds,
    // plus 1234567 ticks for the seven fractional digits.
    const DateTimeOffset published(
        DateTimeOffset::UtcTime{std::chrono::sys_days{std::chrono::year{2024} / 5 / 6} +
                                std::chrono::hours{5} + std::chrono::minutes{8} + std::chrono::seconds{9} +
                                DateTimeOffset::Ticks{1234567}},
        std::chrono::hours{2});
    const AddonRelease release(Guid::Parse(ReleaseId), "1.2.3", std::nullopt, "AB12", 9007199254740993LL,
                               published, std::vector<std::optional<AddonPackage>>{package, std::nullopt},
                               "/api/addons/x");
    const AddonListing expected(Guid::Parse(ListingId), "Map Pins", "Pins", "Vell", release, -5, 2,
                                std::vector<std::optional<AddonScreenshot>>{
                                    AddonScreenshot(Guid::Parse(ShotId), "/u", "/t", 1920, 1)});
    EXPECT_EQ(listing, expected) << listing.ToString() << "\n" << expected.ToString();
    // Equal records must also hash equally.
    EXPECT_EQ(listing.GetHashCode(), expected.GetHashCode());
    // The +02:00 offset and all seven fractional digits are kept when printed.
    EXPECT_EQ(listing.LatestRelease()->PublishedAt().ToString(), "2024-05-06T07:08:09.1234567+02:00");
}

// A null list and a missing one both read as absent. An empty array reads as a present, empty
// list, which makes that listing differ from one without the list.
TEST(AddonJson, NullAndMissingListsReadAlike) {
    const auto withNull = AddonJsonContext::ReadListing(R"({"Screenshots": null, "Name": null})");
    const auto without = AddonJsonContext::ReadListing("{}");
    ASSERT_TRUE(withNull && without);
    EXPECT_EQ(*withNull, *without);
    EXPECT_FALSE(withNull->Screenshots().has_value());

    const auto empty = AddonJsonContext::ReadListing(R"({"Screenshots": []})");
    ASSERT_TRUE(empty && empty->Screenshots());
    EXPECT_TRUE(empty->Screenshots()->empty());
    EXPECT_NE(*empty, *without);
}

TEST(AddonJson, GuidsReadInEitherCaseButOnlyInTheHyphenatedForm) {
    // Upper-case GUID text is accepted and prints in lower case. Braces, the undashed form, a
    // short or non-hex value, a wrong separator and an empty string all throw.
    const auto upper = AddonJsonContext::ReadListing(R"({"Id": "0F8FAD5B-D9CB-469F-A165-70867728950E"})");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->Id().ToString(), ListingId);

    for (const char* bad : {"{0f8fad5b-d9cb-469f-a165-70867728950e}", "0f8fad5bd9cb469fa16570867728950e",
                            "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950g",
                            "0f8fad5b+d9cb-469f-a165-70867728950e", ""}) {
        EXPECT_THROW(AddonJsonContext::ReadListing(std::string(R"({"Id": ")") + bad + "\"}"), JsonException)
            << bad;
    }
}

TEST(AddonJson, WrongValueFormsFailTheWholeDocument) {
    // Each document holds one bad value inside an otherwise valid search response, and the whole
    // read fails. Integers must be JSON integer tokens in range: 9223372036854775808 is one past
    // the largest signed 64-bit value, and 2147483648 is one past the largest 32-bit value. Dates
    // must be real ISO dates with a colon in the offset and an offset in range; trailing commas,
    // comments and a non-array top level are refused.
    const char* const cases[] = {
        R"([{"LatestRelease": {"Bytes": "123"}}])",      // digits inside a string
        R"([{"LatestRelease": {"Id": null}}])",          // null GUID
        R"([{"LatestRelease": {"Bytes": 1.5}}])",        // fraction
        R"([{"LatestRelease": {"Bytes": 10.0}}])",       // fraction, even when whole
        R"([{"LatestRelease": {"Bytes": 1e3}}])",        // exponent
        R"([{"LatestRelease": {"Bytes": null}}])",       // null number
        R"([{"Downloads": 9223372036854775808}])",       // beyond 64 bits
        R"([{"Screenshots": [{"Width": 2147483648}]}])", // beyond 32 bits
        R"([{"Screenshots": [{"Height": true}]}])",
        R"([{"Name": 5}])",
        R"([{"Screenshots": {}}])",
        R"([{"LatestRelease": "none"}])",
        R"([{"LatestRelease": {"Packages": [{"Requirements": [1]}]}}])",
        R"([{"LatestRelease": {"Packages": ["my.pack"]}}])",
        R"([{"LatestRelease": {"PublishedAt": null}}])",
        R"([{"LatestRelease": {"PublishedAt": "2024-13-01"}}])",
        R"([{"LatestRelease": {"PublishedAt": "2024-02-30T10:00"}}])",
        R"([{"LatestRelease": {"PublishedAt": "2024-05-06 10:00"}}])",
        R"([{"LatestRelease": {"PublishedAt": "2024-05-06T10"}}])",
        R"([{"LatestRelease": {"PublishedAt": "2024-05-06T10:00+0200"}}])",
        R"([{"LatestRelease": {"PublishedAt": "2024-05-06T10:00+15:00"}}])",
        R"([{"LatestRelease": {"PublishedAt": "0001-01-01T00:00:00+01:00"}}])", // before the year 1 in UTC
        R"([1])",
        R"({"Id": "0f8fad5b-d9cb-469f-a165-70867728950e"})", // an object where the array belongs
        R"([{}],)",
        R"([{},])",
        R"([{} /* comment */])",
    };
    for (const char* json : cases) {
        EXPECT_THROW(AddonJsonContext::ReadSearchResponse(json), JsonException) << json;
    }
}

TEST(AddonJson, DateTimesTakeTheIsoExtendedForms) {
    // Offsets are kept as written and Z reads as +00:00. Omitted seconds read as zero, and a
    // nine-digit fraction is cut to seven digits rather than rounded, so 123456789 becomes
    // 1234567.
    const auto publishedAt = [](const std::string& text) {
        const auto listing =
            AddonJsonContext::ReadListing(R"({"LatestRelease": {"PublishedAt": ")" + text + "\"}}");
        return listing->LatestRelease()->PublishedAt();
    };
    EXPECT_EQ(publishedAt("2024-05-06T07:08Z").ToString(), "2024-05-06T07:08:00.0000000+00:00");
    EXPECT_EQ(publishedAt("2024-05-06T07:08:09.5-03:30").ToString(), "2024-05-06T07:08:09.5000000-03:30");
    EXPECT_EQ(publishedAt("2024-02-29T23:59:59.123456789Z").ToString(), "2024-02-29T23:59:59.1234567+00:00");
    // Without an offset the text is local time, at the offset in force on that day.
    const char* const savedZone = std::getenv("TZ");
    // The TZ value is copied, because the pointer from getenv may not stay valid after setenv.
    const std::string saved = savedZone ? savedZone : "";
    ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    ::tzset();
    const DateTimeOffset summer = publishedAt("2024-05-06");
    const DateTimeOffset winter = publishedAt("2024-01-06T12:30");
    // The zone is restored as soon as both values are read, before any check runs.
    if (savedZone) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    // A date without a time reads as local midnight. Under the set rule, May falls in daylight
    // time at -04:00 and January in standard time at -05:00.
    EXPECT_EQ(summer.ToString(), "2024-05-06T00:00:00.0000000-04:00");
    EXPECT_EQ(winter.ToString(), "2024-01-06T12:30:00.0000000-05:00");
}

TEST(AddonJson, NestingIsLimitedToSixtyFourLevels) {
    // nested(64) yields the outer array and object plus 62 arrays in Skip, 64 levels in all, and
    // it reads; one more level throws.
    const auto nested = [](int depth) {
        // The document's array and listing object are two levels; the rest nest in an unknown member.
        return "[{\"Skip\": " + std::string(static_cast<std::size_t>(depth - 2), '[') +
               std::string(static_cast<std::size_t>(depth - 2), ']') + "}]";
    };
    EXPECT_EQ(AddonJsonContext::ReadSearchResponse(nested(64)).size(), 1u);
    EXPECT_THROW(AddonJsonContext::ReadSearchResponse(nested(65)), JsonException);
}

TEST(AddonJson, SearchAndListingResponsesTakeNullAsNothing) {
    // A top-level null reads as no results or no listing. An array where a listing belongs, and
    // empty input, are errors.
    EXPECT_TRUE(AddonJsonContext::ReadSearchResponse("null").empty());
    EXPECT_TRUE(AddonJsonContext::ReadSearchResponse("[]").empty());
    EXPECT_FALSE(AddonJsonContext::ReadListing(" null ").has_value());
    EXPECT_THROW(AddonJsonContext::ReadListing("[]"), JsonException);
    EXPECT_THROW(AddonJsonContext::ReadListing(""), JsonException);

    // Null items inside a search array stay as absent entries, so positions are kept.
    const auto items = AddonJsonContext::ReadSearchResponse(R"([null, {"Name": "A"}])");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].has_value());
    EXPECT_EQ(items[1]->Name(), "A");
}

TEST(AddonJson, ReceiptsAreWrittenIndentedInMemberOrderAndReadBack) {
    // The first receipt's listing GUID is parsed from upper-case text yet must be written in lower
    // case.
    const std::vector<InstalledAddon> receipts{
        InstalledAddon(Guid::Parse("0F8FAD5B-D9CB-469F-A165-70867728950E"), Guid::Parse(ReleaseId),
                       std::nullopt, "1.0.0", std::vector<std::optional<std::string>>{"my.pins", "my.core"}),
        InstalledAddon(Guid(), Guid::Parse(ShotId), "Quest \"Log\" é", std::nullopt, std::nullopt),
    };
    const std::string text = AddonJsonContext::WriteReceipts(receipts);
    // The expected text shows two-space indentation, members in declaration order, absent values
    // written as explicit null, quotes escaped and non-ASCII text left unescaped.
    EXPECT_EQ(text, "[\n"
                    "  {\n"
                    "    \"ListingId\": \"0f8fad5b-d9cb-469f-a165-70867728950e\",\n"
                    "    \"ReleaseId\": \"7c9e6679-7425-40de-944b-e07fc1f90ae7\",\n"
                    "    \"Name\": null,\n"
                    "    \"Version\": \"1.0.0\",\n"
                    "    \"PackageIds\": [\n"
                    "      \"my.pins\",\n"
                    "      \"my.core\"\n"
                    "    ]\n"
                    "  },\n"
                    "  {\n"
                    "    \"ListingId\": \"00000000-0000-0000-0000-000000000000\",\n"
                    "    \"ReleaseId\": \"c9bf9e57-1685-4c89-bafb-ff5af830be8a\",\n"
                    "    \"Name\": \"Quest \\\"Log\\\" é\",\n"
                    "    \"Version\": null,\n"
                    "    \"PackageIds\": null\n"
                    "  }\n"
                    "]");
    // An empty list is written on one line, with no inner newline.
    EXPECT_EQ(AddonJsonContext::WriteReceipts({}), "[]");

    // The written text must read back to records equal to those that produced it.
    const auto read = AddonJsonContext::ReadReceipts(text);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0], receipts[0]);
    EXPECT_EQ((*read)[1], receipts[1]);
    EXPECT_FALSE(AddonJsonContext::ReadReceipts("null").has_value());
}

TEST(AddonJson, RecordsCompareAndHashMemberWise) {
    // An absent requirement list and an empty one are different values. The set of four keeps
    // three, because a and sameAsA compare and hash equal. ToString prints null for absent members
    // and True, capitalised, for booleans.
    const AddonPackage a("my.a", "A", "A", "1.0.0", "1.0.0", std::nullopt);
    const AddonPackage sameAsA("my.a", "A", "A", "1.0.0", "1.0.0", std::nullopt);
    const AddonPackage emptyRequirements("my.a", "A", "A", "1.0.0", "1.0.0",
                                         std::vector<std::optional<std::string>>{});
    const AddonPackage otherFolder("my.a", "B", "A", "1.0.0", "1.0.0", std::nullopt);
    EXPECT_EQ(a, sameAsA);
    EXPECT_NE(a, emptyRequirements);
    EXPECT_NE(a, otherFolder);
    const std::unordered_set<AddonPackage> set{a, sameAsA, emptyRequirements, otherFolder};
    EXPECT_EQ(set.size(), 3u);

    EXPECT_EQ(a.ToString(), "AddonPackage { Id = my.a, Folder = A, Name = A, Version = 1.0.0, ApiVersion = "
                            "1.0.0, Requirements = null }");
    const AddonCatalogPage page({std::nullopt}, true);
    EXPECT_EQ(page.ToString(), "AddonCatalogPage { Items = [null], HasMore = True }");
    EXPECT_EQ(page, AddonCatalogPage({std::nullopt}, true));
    EXPECT_NE(page, AddonCatalogPage({}, true));
}

} // namespace
