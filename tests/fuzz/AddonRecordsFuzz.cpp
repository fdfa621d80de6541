// The addon records in their JSON form: the catalogue's search and listing answers and the
// receipt file. Receipts must write back to a file that reads as the same receipts, and no
// screenshot metadata may lead to an address off the portal's catalogue.
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "addons/AddonCatalogClient.h"
#include "addons/AddonJsonContext.h"
#include "support/Exceptions.h"
#include "support/Http.h"

using namespace twk::addons;

namespace {

constexpr const char* Portal = "https://portal.test";

void CheckScreenshots(const AddonListing& listing) {
    static const twk::HttpClient http;
    static const AddonCatalogClient client(http, Portal);
    if (!listing.Screenshots()) {
        return;
    }
    for (const auto& shot : *listing.Screenshots()) {
        if (!shot) {
            continue;
        }
        for (const bool thumbnail : {false, true}) {
            try {
                const std::string uri = client.ScreenshotUri(listing.Id(), *shot, thumbnail);
                twk::fuzz::Expect(uri.starts_with(std::string(Portal) + "/api/addons/" +
                                                  listing.Id().ToString() + "/screenshots/"),
                                  "a screenshot address off the catalogue");
            } catch (const twk::InvalidDataException&) {
            }
        }
    }
}

void ReadListings(std::string_view json) {
    try {
        for (const auto& listing : AddonJsonContext::ReadSearchResponse(json)) {
            if (listing) {
                (void)listing->ToString();
                CheckScreenshots(*listing);
            }
        }
    } catch (const twk::Exception&) {
    }
    try {
        if (const auto listing = AddonJsonContext::ReadListing(json)) {
            (void)listing->GetHashCode();
        }
    } catch (const twk::Exception&) {
    }
}

void ReadReceipts(std::string_view json) {
    std::optional<std::vector<std::optional<InstalledAddon>>> read;
    try {
        read = AddonJsonContext::ReadReceipts(json);
    } catch (const twk::Exception&) {
        return;
    }
    if (!read) {
        return;
    }
    std::vector<InstalledAddon> receipts;
    for (const auto& receipt : *read) {
        if (!receipt) {
            return; // the installer refuses such a file; there is nothing to write back
        }
        receipts.push_back(*receipt);
    }
    const auto again = AddonJsonContext::ReadReceipts(AddonJsonContext::WriteReceipts(receipts));
    twk::fuzz::Expect(again && *again == *read, "receipts do not read back as written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    twk::fuzz::QuietLog();
    const std::string_view json = twk::fuzz::AsText(data, size);
    ReadListings(json);
    ReadReceipts(json);
    return 0;
}
