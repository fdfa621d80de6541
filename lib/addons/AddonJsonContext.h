#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addons/AddonListing.h"
#include "addons/InstalledAddon.h"

namespace twk::addons {

// The JSON form of the addon records, in one place for every addon document: member names as the
// records name them (matched ignoring case on reading), strict value forms, and the indented
// writer of the receipt file.
//
// Reading never fails because a member is missing: missing texts, lists and records read as
// absent, numbers as 0, GUIDs as the all-zero GUID and date-times as the smallest value. It fails
// with JsonException on malformed or too deeply nested JSON, on a null GUID, number or date-time,
// on a value of the wrong JSON type, a malformed GUID or date-time, and on a number that has a
// fraction or exponent or lies outside its member's range.
class AddonJsonContext {
public:
    static constexpr int MaxDepth = 64;

    // The catalogue's search response: an array of listings; null reads as an empty page.
    static std::vector<std::optional<AddonListing>> ReadSearchResponse(std::string_view json);
    // The catalogue's listing response: one listing; null reads as no listing.
    static std::optional<AddonListing> ReadListing(std::string_view json);
    // The receipt file: an array of receipts; null reads as absent, which its reader refuses.
    static std::optional<std::vector<std::optional<InstalledAddon>>> ReadReceipts(std::string_view json);

    // The receipt file's text: every member in record order, absent values as null, two-space
    // indentation, "\n" line ends and no line end after the last bracket.
    static std::string WriteReceipts(const std::vector<InstalledAddon>& receipts);
};

} // namespace twk::addons
