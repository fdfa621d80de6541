/*
 * Checks catalogue requests and turns the portal's answers into search pages, listings, download
 * bytes and screenshot addresses. Search and listing reads go through FetchDocument, which
 * resolves the path against the portal address, bounds the whole exchange by the time-out and
 * checks the status. DecodeBody then turns their bodies into UTF-8 before the JSON reader sees
 * them. Downloads go through ReadAsync, which bounds the body by size and by silence only. Every
 * path comes from the helpers in the unnamed namespace, and any path the catalogue recorded must
 * equal the built one before it is used.
 */
#include "addons/AddonCatalogClient.h"

#include <utility>

#include "addons/AddonJsonContext.h"
#include "support/Exceptions.h"
#include "support/Json.h"
#include "support/Text.h"

namespace twk::addons {

namespace {

// Maps each Latin-1 byte to the same code point in UTF-8. Bytes below 0x80 stay as they are and
// every other byte becomes two, so the result is at most twice as long. For 0xE9, 0xC0 | (0xE9 >>
// 6) gives 0xC3 and 0x80 | (0xE9 & 0x3F) gives 0xA9.
std::string Latin1ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

// The body as UTF-8 text, decoded by the character set that the response names.
std::string DecodeBody(std::string body, const std::optional<std::string>& charset) {
    if (!charset) {
        return body;
    }
    // Names are matched in lower case, so "UTF-8" and "utf-8" choose the same branch. Any name not
    // listed below raises InvalidOperationException.
    const std::string name = Text::ToLowerAscii(*charset);
    if (name == "utf-8" || name == "utf8") {
        return body;
    }
    if (name == "us-ascii" || name == "ascii") {
        for (char& c : body) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                c = '?';
            }
        }
        return body;
    }
    if (name == "iso-8859-1" || name == "latin1" || name == "iso_8859-1") {
        return Latin1ToUtf8(body);
    }
    if (name == "utf-16" || name == "utf-16le" || name == "unicode") {
        // A leading little-endian byte order mark is dropped before conversion; without one, the
        // bytes are still read as little-endian.
        const std::string_view bytes = std::string_view(body).starts_with("\xFF\xFE")
                                           ? std::string_view(body).substr(2)
                                           : std::string_view(body);
        return Text::Utf16ToUtf8(bytes, false);
    }
    if (name == "utf-16be") {
        const std::string_view bytes = std::string_view(body).starts_with("\xFE\xFF")
                                           ? std::string_view(body).substr(2)
                                           : std::string_view(body);
        return Text::Utf16ToUtf8(bytes, true);
    }
    throw InvalidOperationException("The character set provided in ContentType is invalid.");
}

// The query arrives already escaped and only the page number is formatted here, so page 3 of
// "maps" gives /api/addons?query=maps&page=3.
std::string SearchPath(std::string_view escapedQuery, std::int32_t page) {
    return "/api/addons?query=" + std::string(escapedQuery) + "&page=" + std::to_string(page);
}

std::string ListingPath(const Guid& listingId) {
    return "/api/addons/" + listingId.ToString();
}

std::string ReleasePath(const Guid& listingId, const Guid& releaseId) {
    return ListingPath(listingId) + "/releases/" + releaseId.ToString() + "/download";
}

std::string ScreenshotPath(const Guid& listingId, const Guid& screenshotId, bool thumbnail) {
    return ListingPath(listingId) + "/screenshots/" + screenshotId.ToString() +
           (thumbnail ? "/thumbnail" : "");
}

// "X-Has-More": absent reads as false, more than one header of that name is refused, a value
// that is not a Boolean reads as false.
bool ReadHasMoreHeader(const HttpResponse& head) {
    std::optional<std::string_view> value;
    for (const auto& header : head.Headers) {
        if (Text::EqualsIgnoreCase(header.Name, "X-Has-More")) {
            if (value) {
                throw InvalidOperationException("Sequence contains more than one element.");
            }
            value = header.Value;
        }
    }
    // The value is trimmed and compared ignoring case, so " True " counts as true, while "1" or
    // "yes" read as false.
    return value && Text::EqualsIgnoreCase(Text::Trim(*value), "true");
}

} // namespace

AddonCatalogClient::AddonCatalogClient(const HttpClient& http, std::string portalAddress,
                                       std::chrono::milliseconds timeout)
    : http_(http), portalAddress_(std::move(portalAddress)), timeout_(timeout) {
    // An address that is not absolute http or https fails here rather than at every call.
    try {
        (void)ResolveAbsolutePath(portalAddress_, "/");
    } catch (const ArgumentException& ex) {
        throw ArgumentException(ex.what(), "portalAddress");
    }
}

std::optional<std::string> AddonCatalogClient::FetchDocument(const std::string& path, bool notFoundIsAbsent,
                                                             HttpResponse& head, std::stop_token stop) const {
    HttpRequest request;
    request.Url = ResolveAbsolutePath(portalAddress_, path);
    request.Timeout = timeout_;
    HttpBodyRead read;
    read.OnHeaders = [&](const HttpResponse& response) {
        // A 404 on a lookup that allows absence ends the check without raising. Every other status
        // goes to EnsureSuccessStatusCode.
        if (notFoundIsAbsent && response.Status == 404) {
            return false;
        }
        HttpClient::EnsureSuccessStatusCode(response);
        return true;
    };
    auto fetched = http_.Read(request, read, std::move(stop));
    head = std::move(fetched.Response);
    // A read that did not complete yields no value rather than a partial body.
    if (!fetched.Completed) {
        return std::nullopt;
    }
    return std::move(head.Body);
}

AddonCatalogPage AddonCatalogClient::ReadSearchPage(const HttpResponse& head, std::string body,
                                                    std::int32_t page) {
    auto items = AddonJsonContext::ReadSearchResponse(DecodeBody(std::move(body), head.CharSet()));
    // More pages are reported only when the server says so, this page held items, and the next
    // page number would still be valid. Page 1000 with "X-Has-More: true" gives false, and so does
    // an empty page 5.
    const bool hasMore = ReadHasMoreHeader(head) && !items.empty() && page < MaxPage;
    return AddonCatalogPage(std::move(items), hasMore);
}

AddonCatalogPage AddonCatalogClient::SearchPageAsync(const std::optional<std::string>& query,
                                                     std::int32_t page, std::stop_token stop) const {
    const std::string_view trimmed = Text::Trim(query ? std::string_view(*query) : std::string_view());
    // Length is counted in UTF-16 units after trimming, so a character outside the Basic
    // Multilingual Plane counts as two toward the 128.
    if (Text::Utf16Length(trimmed) > MaxQueryLength || page < 1 || page > MaxPage) {
        throw ArgumentOutOfRangeException("page", "Specified argument was out of the range of valid values.",
                                          std::to_string(page));
    }
    HttpResponse head;
    // Search passes false for notFoundIsAbsent, so a 404 is not read as an empty result but goes
    // to EnsureSuccessStatusCode.
    auto body = FetchDocument(SearchPath(EscapeDataString(trimmed), page), false, head, std::move(stop));
    return ReadSearchPage(head, std::move(*body), page);
}

std::optional<AddonListing> AddonCatalogClient::GetAsync(const Guid& listingId, std::stop_token stop) const {
    HttpResponse head;
    auto body = FetchDocument(ListingPath(listingId), true, head, std::move(stop));
    if (!body) {
        return std::nullopt;
    }
    return AddonJsonContext::ReadListing(DecodeBody(std::move(*body), head.CharSet()));
}

std::string AddonCatalogClient::DownloadAsync(const AddonListing& listing, std::stop_token stop) const {
    const auto& release = listing.LatestRelease();
    if (!release) {
        throw InvalidDataException("This addon has no available release.");
    }
    const std::string path = ReleasePath(listing.Id(), release->Id());
    // The recorded download path must equal the path built from the two ids, so the catalogue
    // cannot point the download elsewhere. The size must lie between 1 and 33554432 bytes.
    if (release->DownloadPath() != path || release->Bytes() < 1 || release->Bytes() > MaxReleaseBytes) {
        throw InvalidDataException("The catalog returned invalid download metadata.");
    }
    // The announced size serves as both the limit and the exact length, and no content type is
    // demanded.
    return ReadAsync(ResolveAbsolutePath(portalAddress_, path), release->Bytes(), true, release->Bytes(),
                     std::nullopt, std::move(stop));
}

std::string AddonCatalogClient::ScreenshotUri(const Guid& listingId, const AddonScreenshot& screenshot,
                                              bool thumbnail) const {
    const std::string path = ScreenshotPath(listingId, screenshot.Id(), thumbnail);
    const auto& recorded = thumbnail ? screenshot.ThumbnailUrl() : screenshot.Url();
    const auto inRange = [](std::int32_t size) { return size >= 1 && size <= MaxScreenshotDimension; };
    if (recorded != path || !inRange(screenshot.Width()) || !inRange(screenshot.Height())) {
        throw InvalidDataException("The catalog returned invalid screenshot metadata.");
    }
    return ResolveAbsolutePath(portalAddress_, path);
}

std::string AddonCatalogClient::ReadAsync(const std::string& uri, std::int64_t maxBytes, bool exact,
                                          std::int64_t expectedBytes,
                                          const std::optional<std::string>& contentType,
                                          std::stop_token stop) const {
    HttpRequest request;
    request.Url = uri;
    // No limit on the whole exchange: a large body on a slow line may take its time, bounded by
    // its size and the caller's stop. The time-out covers the wait for the answer and, so that a
    // server gone silent cannot hold a read that nobody cancels forever, every silence after it.
    request.StallTimeout = timeout_;
    HttpBodyRead read;
    read.MaxBytes = maxBytes;
    // Raised by the reader once the body would pass maxBytes, so no more than that is held in
    // memory.
    read.TooLarge = [] { throw InvalidDataException("The download exceeds its size limit."); };
    read.OnHeaders = [&](const HttpResponse& head) {
        HttpClient::EnsureSuccessStatusCode(head);
        if (contentType) {
            const auto mediaType = head.MediaType();
            if (!mediaType || !Text::EqualsIgnoreCase(*mediaType, *contentType)) {
                throw InvalidDataException("The server returned an unexpected image format.");
            }
        }
        // A declared length is judged before any body byte is read: it may not exceed maxBytes
        // and, when exact, must equal expectedBytes. With 1000 expected, a declared 1200 or 900 is
        // refused here. Without a Content-Length, only the final length check below applies.
        if (const auto declared = head.ContentLength();
            declared && (*declared > maxBytes || (exact && *declared != expectedBytes))) {
            throw InvalidDataException("The download size differs from the catalog limits.");
        }
        return true;
    };
    auto fetched = http_.Read(request, read, std::move(stop));
    std::string& body = fetched.Response.Body;
    // This final check catches a body shorter than announced, which the size limit alone would let
    // through.
    if (exact && static_cast<std::int64_t>(body.size()) != expectedBytes) {
        throw InvalidDataException("The download is incomplete.");
    }
    return std::move(body);
}

} // namespace twk::addons
