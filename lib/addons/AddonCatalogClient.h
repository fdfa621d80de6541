#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "addons/AddonCatalogPage.h"
#include "addons/AddonListing.h"
#include "addons/AddonScreenshot.h"
#include "support/Guid.h"
#include "support/Http.h"

namespace twk::addons {

// The addon manager's way to the portal's addon catalogue. Every address is built here from the
// portal address and the identities; addresses that the catalogue sends along are only compared
// with the built ones, never followed. Whatever is read into memory is bounded, also against a
// server that lies about sizes. Failures go to the caller; nothing is logged or retried here.
// Holds no mutable state: calls may overlap.
class AddonCatalogClient {
public:
    static constexpr std::size_t MaxQueryLength = 128; // UTF-16 units, as the search box counts
    static constexpr std::int32_t MaxPage = 1000;
    static constexpr std::int64_t MaxReleaseBytes = 33554432;
    static constexpr std::int32_t MaxScreenshotDimension = 1920;
    // The addon manager's own per-request limit.
    static constexpr std::chrono::seconds DefaultTimeout{120};

    // The HTTP client stays the caller's and must outlive this client. The portal address must be
    // an absolute http or https address (ArgumentException otherwise). The time-out bounds each
    // search and listing exchange whole; for body reads it bounds the wait for the response and
    // each silence while the body streams.
    AddonCatalogClient(const HttpClient& http, std::string portalAddress,
                       std::chrono::milliseconds timeout = DefaultTimeout);

    // One page of search results; pages run from 1 to 1000 and the trimmed text may hold at most
    // 128 characters (ArgumentOutOfRangeException naming "page" otherwise, before any request).
    AddonCatalogPage SearchPageAsync(const std::optional<std::string>& query, std::int32_t page,
                                     std::stop_token stop = {}) const;

    // The listing of that identity, or no value when the catalogue has none (404 or JSON null).
    std::optional<AddonListing> GetAsync(const Guid& listingId, std::stop_token stop = {}) const;

    // The latest release ZIP of the listing, exactly as large as the catalogue announced.
    std::string DownloadAsync(const AddonListing& listing, std::stop_token stop = {}) const;

    // The absolute address of a screenshot's full image or thumbnail, after checking the
    // screenshot's recorded path and dimensions. No request is made.
    std::string ScreenshotUri(const Guid& listingId, const AddonScreenshot& screenshot, bool thumbnail) const;

    // The whole body of a GET, at most maxBytes long; with exact set, exactly expectedBytes long.
    // With a content type given, the response's media type must be that one (ignoring case).
    std::string ReadAsync(const std::string& uri, std::int64_t maxBytes, bool exact,
                          std::int64_t expectedBytes, const std::optional<std::string>& contentType,
                          std::stop_token stop = {}) const;

    // A search answer as SearchPageAsync reads it: the body decoded by the character set that the
    // response names, the listings, and "X-Has-More" judged against the page number.
    static AddonCatalogPage ReadSearchPage(const HttpResponse& head, std::string body, std::int32_t page);

private:
    // A catalogue document's body as received; no value when notFoundIsAbsent and the status is 404.
    std::optional<std::string> FetchDocument(const std::string& path, bool notFoundIsAbsent,
                                             HttpResponse& head, std::stop_token stop) const;

    const HttpClient& http_;
    std::string portalAddress_;
    std::chrono::milliseconds timeout_;
};

} // namespace twk::addons
