/*
 * Tests AddonCatalogClient against a local TestServer, with no widget involved. The Catalogue
 * fixture builds a client on the server's base URL and serves bodies, headers and faults on fixed
 * catalogue paths. Each test then checks the request targets the server logged, the values
 * returned, or the exception and its message. The calls named Async here return their results or
 * throw directly, so every check follows its call at once. Topics run from search URLs, limits,
 * paging and charsets, through listing reads and release downloads, to screenshot addresses,
 * portal addresses and bounded reads with time-outs and cancellation.
 */
#include <chrono>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "addons/AddonCatalogClient.h"
#include "support/Exceptions.h"
#include "support/LogCapture.h"
#include "support/TestServer.h"
#include "support/WaitUntil.h"

using namespace twk;
using namespace twk::addons;
using namespace twk::test;
using namespace std::chrono_literals;

namespace {

// Fixed identities, with their text written into the expected paths, so the client must build
// exactly these paths from the Guid values.
const Guid ListingId = Guid::Parse("0f8fad5b-d9cb-469f-a165-70867728950e");
const Guid ReleaseId = Guid::Parse("7c9e6679-7425-40de-944b-e07fc1f90ae7");
const Guid ShotId = Guid::Parse("a3bb189e-8bf9-3888-9912-ace4e6543002");
const std::string ListingPath = "/api/addons/0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string ReleasePath = ListingPath + "/releases/7c9e6679-7425-40de-944b-e07fc1f90ae7/download";
const std::string ShotPath = ListingPath + "/screenshots/a3bb189e-8bf9-3888-9912-ace4e6543002";

// Builds the text without escaping, so callers pass only ids and names free of quotes and
// backslashes.
std::string ListingJson(const std::string& id, const std::string& name) {
    return R"({"Id": ")" + id + R"(", "Name": ")" + name + R"("})";
}

// Only the size and the download path vary in the tests; the other fields are fixed values that
// pass the client's checks.
AddonRelease Release(std::int64_t bytes, OptionalText downloadPath = ReleasePath) {
    return AddonRelease(ReleaseId, "1.0.0", std::nullopt, std::string(64, 'a'), bytes, DateTimeOffset(),
                        std::nullopt, std::move(downloadPath));
}

AddonListing Listing(std::optional<AddonRelease> release) {
    return AddonListing(ListingId, "Addon", std::nullopt, std::nullopt, std::move(release));
}

// The default 640 x 480 lies inside the accepted 1 to 1920 range, so only the cases that override
// it test the bounds.
AddonScreenshot Shot(OptionalText url, OptionalText thumbnailUrl, std::int32_t width = 640,
                     std::int32_t height = 480) {
    return AddonScreenshot(ShotId, std::move(url), std::move(thumbnailUrl), width, height);
}

ServedResource Resource(std::string body, std::string contentType = "application/octet-stream") {
    ServedResource resource;
    resource.Body = std::move(body);
    resource.ContentType = std::move(contentType);
    return resource;
}

// Latin-1 text as UTF-16 little-endian bytes.
std::string Utf16Le(std::string_view latin1) {
    // Appends a zero byte after each byte, which is correct UTF-16LE only for code points below
    // 256: for example 0xE9 becomes E9 00.
    std::string bytes;
    for (const char c : latin1) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// A body of that many bytes whose content shows where a piece went missing.
std::string Bytes(std::size_t count) {
    // Adds i / 251 so the pattern shifts every 251 bytes, and a lost or repeated piece changes the
    // bytes after it. Example: byte 1 is 7, and byte 251 is (1757 + 1) mod 256 = 222.
    std::string body(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        body[i] = static_cast<char>(i * 7 + i / 251);
    }
    return body;
}

// Passes only if InvalidDataException is thrown with exactly this message; any other exception
// leaves the helper and fails the test.
template <class Fn> void ExpectInvalidData(Fn&& fn, const std::string& message) {
    try {
        fn();
        ADD_FAILURE() << "expected InvalidDataException \"" << message << "\"";
    } catch (const InvalidDataException& ex) {
        EXPECT_EQ(std::string(ex.what()), message);
    }
}

// Passes only if HttpRequestException is thrown carrying this status code.
template <class Fn> void ExpectHttpStatus(Fn&& fn, int status) {
    try {
        fn();
        ADD_FAILURE() << "expected HttpRequestException " << status;
    } catch (const HttpRequestException& ex) {
        EXPECT_EQ(ex.StatusCode(), status);
    }
}

// Members are built in declaration order, so the server exists before the client reads its
// BaseUrl.
class Catalogue : public ::testing::Test {
protected:
    TestServer server;
    HttpClient http;
    AddonCatalogClient client{http, server.BaseUrl()};

    // Every search goes to "/api/addons" whatever the query, so each call replaces the previous
    // response.
    void ServeSearch(std::string body, std::vector<std::pair<std::string, std::string>> headers = {},
                     std::string contentType = "application/json; charset=utf-8") {
        ServedResource resource;
        resource.Body = std::move(body);
        resource.ContentType = std::move(contentType);
        resource.ExtraHeaders = std::move(headers);
        server.Serve("/api/addons", std::move(resource));
    }

    // The target is the path with its query string; it is empty when no request has been made.
    std::string LastTarget() const {
        const auto requests = server.Requests();
        return requests.empty() ? std::string() : requests.back().Target;
    }
};

// ---- search ----

TEST_F(Catalogue, SearchSendsTheTrimmedQueryEscapedAsUtf8) {
    // Absent and blank queries both give an empty query. Otherwise the client trims the text, tab
    // included, and percent-encodes it as UTF-8, with a space as %20 and not +. Only letters,
    // digits and - _ . ~ stay as they are.
    ServeSearch("[]");
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "/api/addons?query=&page=3"},
        {"   ", "/api/addons?query=&page=3"},
        {"  chat log+ & \xC3\xA9t\xC3\xA9\t", "/api/addons?query=chat%20log%2B%20%26%20%C3%A9t%C3%A9&page=3"},
        {"A-z_0.9~/?=#%", "/api/addons?query=A-z_0.9~%2F%3F%3D%23%25&page=3"},
    };
    for (const auto& [query, target] : cases) {
        client.SearchPageAsync(query, 3);
        EXPECT_EQ(LastTarget(), target) << query.value_or("<absent>");
    }
}

// The limit is 128 UTF-16 units after trimming. 128 'q' inside spaces passes and 129 fails. 128
// 'é' (256 bytes, 128 units) passes, while 65 emoji make 130 units and fail. Pages run from 1 to
// 1000.
TEST_F(Catalogue, SearchLimitsQueryAndPageBeforeAnyRequest) {
    ServeSearch("[]");
    std::string astral;
    for (int i = 0; i < 65; ++i) {
        astral += "\xF0\x9F\x98\x80"; // two UTF-16 units each: 130 in all
    }
    std::string accented;
    for (int i = 0; i < 128; ++i) {
        accented += "\xC3\xA9";
    }
    const struct {
        std::string Query;
        std::int32_t Page;
        bool Accepted;
    } cases[] = {
        {"  " + std::string(128, 'q') + "  ", 1, true},
        {std::string(129, 'q'), 1, false},
        {accented, 1, true},
        {astral, 1, false},
        {"x", 0, false},
        {"x", -5, false},
        {"x", 1000, true},
        {"x", 1001, false},
    };
    for (const auto& c : cases) {
        // Clears the log per case, so the count below belongs to this case alone.
        server.ClearRequests();
        if (c.Accepted) {
            EXPECT_NO_THROW(client.SearchPageAsync(c.Query, c.Page)) << c.Query.size() << " " << c.Page;
            EXPECT_EQ(server.Requests().size(), 1u);
        } else {
            try {
                client.SearchPageAsync(c.Query, c.Page);
                ADD_FAILURE() << "accepted " << c.Query.size() << " bytes, page " << c.Page;
            } catch (const ArgumentOutOfRangeException& ex) {
                // Every refused case, including the over-long queries, is expected to name "page".
                EXPECT_EQ(ex.ParamName(), "page");
            }
            EXPECT_TRUE(server.Requests().empty());
        }
    }
}

// Items keep the server's order, and a JSON null body gives an empty page, not an error.
TEST_F(Catalogue, SearchReturnsTheListingsInOrder) {
    ServeSearch("[" + ListingJson("11111111-1111-1111-1111-111111111111", "First") + "," +
                ListingJson("22222222-2222-2222-2222-222222222222", "Second") + "]");
    const auto page = client.SearchPageAsync("x", 1);
    ASSERT_EQ(page.Items().size(), 2u);
    EXPECT_EQ(page.Items()[0]->Name(), "First");
    EXPECT_EQ(page.Items()[1]->Name(), "Second");
    EXPECT_EQ(page.Items()[1]->Id(), Guid::Parse("22222222-2222-2222-2222-222222222222"));

    // A JSON null body reads as a page with no items, not as a failure.
    ServeSearch("null");
    EXPECT_TRUE(client.SearchPageAsync("x", 1).Items().empty());
}

struct HasMoreCase {
    const char* Name;
    // Each value becomes its own header line, so the list can test zero, one or repeated headers.
    std::vector<std::string> Values; // one "X-Has-More" header each
    std::string Body;
    std::int32_t Page;
    bool Expected;
};

void PrintTo(const HasMoreCase& c, std::ostream* os) {
    *os << c.Name;
}

class HasMore : public Catalogue, public ::testing::WithParamInterface<HasMoreCase> {};

// The header name is sent in mixed case, so the client must match header names regardless of case.
TEST_P(HasMore, OnlyATrueHeaderOnANonEmptyPageBelowTheLast) {
    const auto& c = GetParam();
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& value : c.Values) {
        headers.emplace_back("x-HAS-more", value);
    }
    ServeSearch(c.Body, headers);
    EXPECT_EQ(client.SearchPageAsync("x", c.Page).HasMore(), c.Expected);
}

const std::string OneListing = "[" + ListingJson("11111111-1111-1111-1111-111111111111", "One") + "]";

// "True" with any letter case and surrounding spaces counts, even on page 999. "false", "yes" and
// a missing header do not. An empty or null page and page 1000, the highest allowed, give no more
// pages even when the header says true.
INSTANTIATE_TEST_SUITE_P(Table, HasMore,
                         ::testing::Values(HasMoreCase{"TrueInAnyCase", {"True"}, OneListing, 1, true},
                                           HasMoreCase{"SpacesAround", {"  tRUE "}, OneListing, 999, true},
                                           HasMoreCase{"False", {"false"}, OneListing, 1, false},
                                           HasMoreCase{"NotABoolean", {"yes"}, OneListing, 1, false},
                                           HasMoreCase{"Missing", {}, OneListing, 1, false},
                                           HasMoreCase{"EmptyPage", {"true"}, "[]", 1, false},
                                           HasMoreCase{"NullPage", {"true"}, "null", 1, false},
                                           HasMoreCase{"LastPage", {"true"}, OneListing, 1000, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Two values are refused even when they agree.
TEST_F(Catalogue, SearchRefusesAHasMoreHeaderWithTwoValues) {
    ServeSearch(OneListing, {{"X-Has-More", "true"}, {"X-Has-More", "true"}});
    EXPECT_THROW(client.SearchPageAsync("x", 1), InvalidOperationException);
}

// Without a charset, JSON is read as UTF-8; a quoted charset and a text/plain type work too.
// Latin-1 and UTF-16LE bodies decode to the same UTF-8 name, and an unknown charset throws
// InvalidOperationException.
TEST_F(Catalogue, SearchDecodesTheBodyByItsCharacterSet) {
    // "Café" in the character set that the response names.
    const std::pair<std::string, std::string> cases[] = {
        {"application/json", "[{\"Name\": \"Caf\xC3\xA9\"}]"},
        {"text/plain; charset=\"UTF-8\"", "[{\"Name\": \"Caf\xC3\xA9\"}]"},
        {"application/json; charset=ISO-8859-1", "[{\"Name\": \"Caf\xE9\"}]"},
        {"application/json; charset=utf-16le", Utf16Le("[{\"Name\": \"Caf\xE9\"}]")},
    };
    for (const auto& [contentType, body] : cases) {
        ServeSearch(body, {}, contentType);
        const auto page = client.SearchPageAsync("x", 1);
        ASSERT_EQ(page.Items().size(), 1u) << contentType;
        EXPECT_EQ(page.Items()[0]->Name(), "Caf\xC3\xA9") << contentType;
    }
    ServeSearch("[]", {}, "application/json; charset=klingon");
    EXPECT_THROW(client.SearchPageAsync("x", 1), InvalidOperationException);
}

// An error status, a bad Guid, and an object where an array belongs all reach the caller as
// exceptions, with nothing written to the log.
TEST_F(Catalogue, SearchFailuresReachTheCallerUnlogged) {
    LogCapture log;
    server.ServeText("/api/addons", "[]", 500, "application/json");
    ExpectHttpStatus([&] { client.SearchPageAsync("x", 1); }, 500);

    ServeSearch("[{\"Id\": \"not-a-guid\"}]");
    EXPECT_THROW(client.SearchPageAsync("x", 1), JsonException);
    ServeSearch("{\"Id\": \"11111111-1111-1111-1111-111111111111\"}");
    EXPECT_THROW(client.SearchPageAsync("x", 1), JsonException);

    EXPECT_TRUE(log.Lines().empty());
    // The client stays usable after failures.
    ServeSearch(OneListing);
    EXPECT_EQ(client.SearchPageAsync("x", 1).Items().size(), 1u);
}

// Search and listing documents have no limit of their own: the HTTP layer's cap bounds them.
TEST_F(Catalogue, DocumentsAreBoundedAgainstAHostileServer) {
    // The three cases: a declared length one byte over the cap, an unannounced body of limit + 2
    // bytes, and a listing of limit + 1 bytes.
    constexpr auto limit = static_cast<std::size_t>(HttpClient::MaxBodyBytes);
    // Declared too large: refused from the head.
    ServeSearch("[]");
    // The body is short, but the declared length alone must cause the refusal.
    server.AddFault("/api/addons", Fault::DeclaringLength(HttpClient::MaxBodyBytes + 1));
    ExpectRefusedAtTheBodyCap([&] { client.SearchPageAsync("x", 1); });

    // Undeclared and endless as far as the client can tell: cut off once past the limit.
    ServeSearch("[" + std::string(limit, ' ') + "]");
    server.AddFault("/api/addons", Fault::WithoutContentLength());
    ExpectRefusedAtTheBodyCap([&] { client.SearchPageAsync("x", 1); });

    server.Serve(ListingPath, Resource(std::string(limit + 1, ' ')));
    ExpectRefusedAtTheBodyCap([&] { client.GetAsync(ListingId); });
}

// The 300 ms limit applies to the whole search. Throttling splits the 200002-byte body across 150
// ms gaps, so the search outlasts 300 ms even though no single gap does.
TEST_F(Catalogue, TheTimeOutCoversAWholeSearch) {
    AddonCatalogClient impatient(http, server.BaseUrl(), 300ms);
    ServeSearch("[" + std::string(200000, ' ') + "]");
    server.AddFault("/api/addons", Fault::Throttled(150ms));
    try {
        impatient.SearchPageAsync("x", 1);
        ADD_FAILURE() << "a search slower than the time-out finished";
    } catch (const HttpRequestException& ex) {
        EXPECT_TRUE(ex.TimedOut());
    }
}

// ---- one listing ----

TEST_F(Catalogue, GetReadsTheListingAsSent) {
    // Another identity in the body is the catalogue's business, not checked here.
    server.ServeText(ListingPath, ListingJson("22222222-2222-2222-2222-222222222222", "Other"), 200,
                     "application/json");
    // The id in the body differs from the one requested, and the client returns the body as sent
    // without comparing them.
    const auto listing = client.GetAsync(ListingId);
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->Id(), Guid::Parse("22222222-2222-2222-2222-222222222222"));
    EXPECT_EQ(listing->Name(), "Other");
    EXPECT_EQ(LastTarget(), ListingPath);

    // A JSON null body means no listing.
    server.ServeText(ListingPath, "null", 200, "application/json");
    EXPECT_FALSE(client.GetAsync(ListingId).has_value());
}

// A 404 means no listing, and its body is not parsed. Other error statuses throw with their code.
TEST_F(Catalogue, GetTakesNotFoundAsNoListingAndFailsOnOtherStatuses) {
    server.ServeText(ListingPath, "this is no JSON", 404);
    EXPECT_FALSE(client.GetAsync(ListingId).has_value());

    server.ServeText(ListingPath, "{}", 500);
    ExpectHttpStatus([&] { client.GetAsync(ListingId); }, 500);
    server.ServeText(ListingPath, "{}", 403);
    ExpectHttpStatus([&] { client.GetAsync(ListingId); }, 403);
}

// ---- release download ----

TEST_F(Catalogue, DownloadRefusesBadMetadataWithoutARequest) {
    // A release is served, so the empty request log at the end proves that every refusal came
    // before any request.
    server.Serve(ReleasePath, Resource(Bytes(10)));
    ExpectInvalidData([&] { client.DownloadAsync(Listing(std::nullopt)); },
                      "This addon has no available release.");

    // The upper-cased path shows that path comparison is case-sensitive.
    std::string upperCase = ReleasePath;
    for (char& c : upperCase) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Refused cases: wrong case, no path, an absolute URL, a trailing slash, a size of 0 or less,
    // and one byte over MaxReleaseBytes.
    const AddonRelease refused[] = {
        Release(10, upperCase),
        Release(10, std::nullopt),
        Release(10, server.Url(ReleasePath)), // an absolute address is not the built path either
        Release(10, ReleasePath + "/"),
        Release(0),
        Release(-1),
        Release(AddonCatalogClient::MaxReleaseBytes + 1),
    };
    for (const auto& release : refused) {
        ExpectInvalidData([&] { client.DownloadAsync(Listing(release)); },
                          "The catalog returned invalid download metadata.");
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(Catalogue, DownloadReturnsTheWholeReleaseUpToTheLargestSize) {
    // The announced size must match the body exactly; the second case uses exactly
    // MaxReleaseBytes.
    const std::string small = Bytes(12345);
    server.Serve(ReleasePath, Resource(small));
    EXPECT_EQ(client.DownloadAsync(Listing(Release(12345))), small);

    const std::string largest = Bytes(static_cast<std::size_t>(AddonCatalogClient::MaxReleaseBytes));
    server.Serve(ReleasePath, Resource(largest));
    // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print two bodies of the largest
    // size.
    EXPECT_TRUE(client.DownloadAsync(Listing(Release(AddonCatalogClient::MaxReleaseBytes))) == largest);
}

struct SizeCase {
    const char* Name;
    std::size_t BodyBytes;
    std::optional<Fault> Serving;
    // Each case sets the body size, an optional fault on the download, and the message expected if
    // the download must fail.
    std::optional<std::string> Message; // none: the body is returned
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.Name;
}

class ReleaseSize : public Catalogue, public ::testing::WithParamInterface<SizeCase> {};

// Size announced in the release metadata for every ReleaseSize case.
constexpr std::int64_t Announced = 200000;

// With Content-Length, a wrong declared size fails with the "catalog limits" message. Without it,
// the client counts bytes: one short is "incomplete", and any excess "exceeds its size limit".
TEST_P(ReleaseSize, MustBeExactlyTheAnnouncedSize) {
    const auto& c = GetParam();
    const std::string body = Bytes(c.BodyBytes);
    server.Serve(ReleasePath, Resource(body));
    if (c.Serving) {
        server.AddFault(ReleasePath, *c.Serving);
    }
    if (c.Message) {
        ExpectInvalidData([&] { client.DownloadAsync(Listing(Release(Announced))); }, *c.Message);
    } else {
        EXPECT_EQ(client.DownloadAsync(Listing(Release(Announced))), body);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReleaseSize,
    ::testing::Values(SizeCase{"Exact", Announced, std::nullopt, std::nullopt},
                      SizeCase{"ExactWithoutDeclaredLength", Announced, Fault::WithoutContentLength(),
                               std::nullopt},
                      SizeCase{"DeclaredShorter", Announced - 1, std::nullopt,
                               "The download size differs from the catalog limits."},
                      SizeCase{"DeclaredLonger", Announced + 1, std::nullopt,
                               "The download size differs from the catalog limits."},
                      SizeCase{"UndeclaredOneByteShort", Announced - 1, Fault::WithoutContentLength(),
                               "The download is incomplete."},
                      SizeCase{"UndeclaredOneByteLong", Announced + 1, Fault::WithoutContentLength(),
                               "The download exceeds its size limit."},
                      SizeCase{"UndeclaredFarTooLong", 8 * Announced, Fault::WithoutContentLength(),
                               "The download exceeds its size limit."}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Catalogue, DownloadFailsOnAnUnsuccessfulStatus) {
    // 410 shows that any unsuccessful status is thrown with its code, not only 404 or 500.
    server.ServeText(ReleasePath, "gone", 410);
    ExpectHttpStatus([&] { client.DownloadAsync(Listing(Release(4))); }, 410);
}

// ---- screenshots ----

TEST_F(Catalogue, ScreenshotAddressesAreBuiltAndCheckedAgainstTheMetadata) {
    // ScreenshotUri only builds and checks addresses and sends nothing. The full image path must
    // equal ShotPath, and the thumbnail path must equal ShotPath + "/thumbnail".
    const std::string thumbPath = ShotPath + "/thumbnail";
    const auto shot = Shot(ShotPath, thumbPath);
    EXPECT_EQ(client.ScreenshotUri(ListingId, shot, false), server.Url(ShotPath));
    EXPECT_EQ(client.ScreenshotUri(ListingId, shot, true), server.Url(thumbPath));

    std::string upperCase = ShotPath;
    for (char& c : upperCase) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const struct {
        AddonScreenshot Screenshot;
        bool FullAccepted;
        bool ThumbnailAccepted;
    } cases[] = {
        {Shot(ShotPath, thumbPath, 1920, 1920), true, true},
        {Shot(ShotPath, thumbPath, 1, 1), true, true},
        {Shot(ShotPath, thumbPath, 1921, 480), false, false},
        {Shot(ShotPath, thumbPath, 640, 1921), false, false},
        {Shot(ShotPath, thumbPath, 0, 480), false, false},
        {Shot(ShotPath, thumbPath, 640, -1), false, false},
        {Shot(upperCase, thumbPath), false, true},
        {Shot(ShotPath, std::nullopt), true, false},
        {Shot(server.Url(ShotPath), thumbPath), false, true},
        {Shot(thumbPath, ShotPath), false, false},
    };
    for (const auto& c : cases) {
        for (const bool thumbnail : {false, true}) {
            const bool accepted = thumbnail ? c.ThumbnailAccepted : c.FullAccepted;
            if (accepted) {
                EXPECT_NO_THROW(client.ScreenshotUri(ListingId, c.Screenshot, thumbnail))
                    << c.Screenshot.ToString() << " thumbnail " << thumbnail;
            } else {
                ExpectInvalidData([&] { client.ScreenshotUri(ListingId, c.Screenshot, thumbnail); },
                                  "The catalog returned invalid screenshot metadata.");
            }
        }
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(Catalogue, APortalPathOfItsOwnIsReplacedByTheCataloguePaths) {
    // The portal address has its own path, query and fragment. The checks below show the client
    // still requests the bare catalogue paths on the same host.
    AddonCatalogClient nested(http, server.BaseUrl() + "/portal/home/?tab=1#top");
    server.Serve(ShotPath, Resource("img", "image/webp"));
    server.ServeText(ListingPath, "null", 200, "application/json");
    ServeSearch("[]");

    const auto address = nested.ScreenshotUri(ListingId, Shot(ShotPath, ShotPath + "/thumbnail"), false);
    EXPECT_EQ(address, server.Url(ShotPath));
    // ReadAsync accepts the address that ScreenshotUri returned from this portal address.
    EXPECT_EQ(nested.ReadAsync(address, 100, false, 0, "image/webp"), "img");
    nested.GetAsync(ListingId);
    EXPECT_EQ(LastTarget(), ListingPath);
    nested.SearchPageAsync("a", 2);
    EXPECT_EQ(LastTarget(), "/api/addons?query=a&page=2");
}

TEST_F(Catalogue, ThePortalAddressMustBeAbsoluteHttp) {
    // Empty, relative, non-HTTP, host-less and scheme-only addresses all throw ArgumentException
    // naming "portalAddress".
    for (const std::string address :
         {"", "127.0.0.1:80", "/api", "ftp://127.0.0.1", "file:///tmp", "http://", "https:///x"}) {
        try {
            AddonCatalogClient refused(http, address);
            ADD_FAILURE() << "accepted " << address;
        } catch (const ArgumentException& ex) {
            EXPECT_EQ(ex.ParamName(), "portalAddress");
        }
    }
    // An upper-case scheme with an explicit port is accepted; construction alone sends no request.
    EXPECT_NO_THROW(AddonCatalogClient(http, "HTTPS://portal.example:8443"));
}

// ---- bounded reads ----

TEST_F(Catalogue, ImageReadsCheckTheMediaType) {
    // The media type is compared without regard to case, and parameters after ';' are ignored. It
    // must equal image/webp exactly, so "image/webpx" and an empty type are refused.
    const struct {
        std::string ContentType;
        bool Accepted;
    } cases[] = {
        {"image/webp", true}, {"IMAGE/WebP", true},   {"image/webp; charset=binary", true},
        {"image/png", false}, {"image/webpx", false}, {"", false},
    };
    for (const auto& c : cases) {
        server.Serve(ShotPath, Resource("RIFF....WEBP", c.ContentType));
        if (c.Accepted) {
            EXPECT_EQ(client.ReadAsync(server.Url(ShotPath), 2097152, false, 0, "image/webp"), "RIFF....WEBP")
                << c.ContentType;
        } else {
            ExpectInvalidData(
                [&] { client.ReadAsync(server.Url(ShotPath), 2097152, false, 0, "image/webp"); },
                "The server returned an unexpected image format.");
        }
    }
    // Without a content type asked for, any media type goes.
    server.Serve(ShotPath, Resource("x", "text/html"));
    EXPECT_EQ(client.ReadAsync(server.Url(ShotPath), 10, false, 0, std::nullopt), "x");
}

TEST_F(Catalogue, ReadsStayWithinTheirMaximum) {
    // A body of exactly the maximum passes; one byte more is refused.
    const std::int64_t max = 100000;
    server.Serve(ShotPath, Resource(Bytes(max), "image/webp"));
    EXPECT_EQ(client.ReadAsync(server.Url(ShotPath), max, false, 0, "image/webp").size(),
              static_cast<std::size_t>(max));

    // With Content-Length one byte over, the declared size is refused.
    server.Serve(ShotPath, Resource(Bytes(max + 1), "image/webp"));
    ExpectInvalidData([&] { client.ReadAsync(server.Url(ShotPath), max, false, 0, "image/webp"); },
                      "The download size differs from the catalog limits.");
    // Without Content-Length, the counted bytes are refused once they pass the maximum.
    server.AddFault(ShotPath, Fault::WithoutContentLength());
    ExpectInvalidData([&] { client.ReadAsync(server.Url(ShotPath), max, false, 0, "image/webp"); },
                      "The download exceeds its size limit.");

    // A shorter body than declared is the transport's failure, not a short image.
    server.Serve(ShotPath, Resource(Bytes(1000), "image/webp"));
    // The server declares 1000 bytes and drops the connection after 500; the client throws an HTTP
    // failure rather than returning the 500 bytes.
    server.AddFault(ShotPath, Fault::DropAfter(500));
    EXPECT_THROW(client.ReadAsync(server.Url(ShotPath), max, false, 0, "image/webp"), HttpRequestException);
}

TEST_F(Catalogue, BodyReadsHaveNoOverallTimeLimitButEndOnSilence) {
    // Here the 400 ms limit bounds each silence in a body read, not the read as a whole.
    AddonCatalogClient impatient(http, server.BaseUrl(), 400ms);
    const std::string body = Bytes(5 * 65536);
    server.Serve(ShotPath, Resource(body, "image/webp"));

    // Five pieces 150 ms apart: longer in all than the time-out, never silent for as long.
    server.AddFault(ShotPath, Fault::Throttled(150ms));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(impatient.ReadAsync(server.Url(ShotPath), 8388608, false, 0, "image/webp"), body);
    // The read took longer than the limit and still succeeded.
    EXPECT_GT(std::chrono::steady_clock::now() - started, 400ms);

    // After the first 65536 bytes the server goes silent for 5 s, which exceeds the 400 ms limit
    // and must end as a time-out.
    server.AddFault(ShotPath, Fault::StallAfter(65536, 5s));
    try {
        impatient.ReadAsync(server.Url(ShotPath), 8388608, false, 0, "image/webp");
        ADD_FAILURE() << "a silent server held the read";
    } catch (const HttpRequestException& ex) {
        EXPECT_TRUE(ex.TimedOut());
    }

    // A stall before anything is sent must also fail, though only HttpRequestException is checked,
    // not TimedOut.
    server.AddFault(ShotPath, Fault::StallBefore(5s));
    EXPECT_THROW(impatient.ReadAsync(server.Url(ShotPath), 8388608, false, 0, "image/webp"),
                 HttpRequestException);
}

// The download stalls after 100 bytes for 10 s. Another thread requests a stop once the server has
// seen the request.
TEST_F(Catalogue, ReadsStopWhenTheCallerCancels) {
    server.Serve(ReleasePath, Resource(Bytes(1000)));
    server.AddFault(ReleasePath, Fault::StallAfter(100, 10s));
    std::stop_source cancel;
    // jthread joins at the end of the test body, so the lambda never outlives cancel or the server
    // it uses.
    std::jthread canceller([&] {
        EXPECT_TRUE(WaitUntil([&] { return !server.RequestsFor(ReleasePath).empty(); }));
        cancel.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(client.DownloadAsync(Listing(Release(1000)), cancel.get_token()),
                 OperationCanceledException);
    // Finishing well under 5 s shows the stop ended the read rather than the stall ending.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

} // namespace
