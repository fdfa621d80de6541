/*
 * Turns the addon catalog's JSON, meaning search results and single listings, and the installation
 * receipt file into listing, release, package, screenshot and receipt values, and writes receipts
 * back as JSON. Each reader takes a parsed value and a path string starting at "$", adding member
 * names and indices as it descends, so a type mismatch throws a JsonException naming the exact
 * spot. A missing member takes the default given by its caller. An explicit null reads as absent
 * for text, lists and nested records, but fails for Guids, numbers and dates. Null list elements
 * become empty optionals rather than failures, and the consumers decide whether to accept them.
 */
#include "addons/AddonJsonContext.h"

#include <cstdint>
#include <functional>

#include "support/Exceptions.h"
#include "support/Json.h"

namespace twk::addons {

namespace {

using Json::Value;

// Where a value sits in the document, for the failure text ("$[0].LatestRelease.Bytes").
std::string MemberPath(const std::string& parent, std::string_view name) {
    // MemberPath("$[0]", "LatestRelease") gives "$[0].LatestRelease".
    return parent + "." + std::string(name);
}

std::string ElementPath(const std::string& parent, std::size_t index) {
    // ElementPath("$", 2) gives "$[2]".
    return parent + "[" + std::to_string(index) + "]";
}

[[noreturn]] void Fail(std::string_view type, const std::string& path) {
    // Every failure uses one message shape: the target type plus the path, such as "Int64. Path:
    // $[0].LatestRelease.Bytes".
    throw JsonException("The JSON value could not be converted to " + std::string(type) + ". Path: " + path);
}

OptionalText ReadText(const Value& value, const std::string& path) {
    // Null means absent. A number, bool, array or object fails as "String".
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_string()) {
        Fail("String", path);
    }
    return value.get<std::string>();
}

Guid ReadGuid(const Value& value, const std::string& path) {
    // Null and non-strings fail, and so does a string that Guid::TryParse cannot read.
    if (value.is_string()) {
        if (auto guid = Guid::TryParse(value.get_ref<const std::string&>())) {
            return *guid;
        }
    }
    Fail("Guid", path);
}

// Only a plain JSON integer: no fraction, no exponent, no digits inside a string.
std::int64_t ReadInt64(const Value& value, const std::string& path) {
    // Rejects 1.0, 1e3 and "5" before the range check. Json::GetInt64's own failure is replaced so
    // the message keeps the shared form.
    if (!value.is_number_integer()) {
        Fail("Int64", path);
    }
    try {
        return Json::GetInt64(value, path);
    } catch (const JsonException&) {
        Fail("Int64", path);
    }
}

std::int32_t ReadInt32(const Value& value, const std::string& path) {
    // Same rule as ReadInt64. Whatever Json::GetInt32 rejects is reported with the Int32 message.
    if (!value.is_number_integer()) {
        Fail("Int32", path);
    }
    try {
        return Json::GetInt32(value, path);
    } catch (const JsonException&) {
        Fail("Int32", path);
    }
}

DateTimeOffset ReadDateTime(const Value& value, const std::string& path) {
    // Only a string that DateTimeOffset::TryParseIso accepts is allowed.
    if (value.is_string()) {
        if (auto date = DateTimeOffset::TryParseIso(value.get_ref<const std::string&>())) {
            return *date;
        }
    }
    Fail("DateTimeOffset", path);
}

// Reads a member with `read` when the object has it, or gives `missing` when it has none.
template <class T, class Reader>
T Member(const Value& object, std::string_view name, const std::string& path, Reader read, T missing) {
    // Telling absent from null matters. For example, a release without "Bytes" gets 0, but
    // "Bytes": null reaches ReadInt64 and fails.
    const Value* member = Json::Find(object, name);
    if (member == nullptr) {
        return missing;
    }
    return read(*member, MemberPath(path, name));
}

template <class T, class Reader>
OptionalList<T> ReadList(const Value& value, const std::string& path, std::string_view elementType,
                         Reader readElement) {
    if (value.is_null()) {
        return std::nullopt;
    }
    // A top-level non-array, such as an object, fails with a type like "List<AddonListing>".
    if (!value.is_array()) {
        Fail("List<" + std::string(elementType) + ">", path);
    }
    std::vector<std::optional<T>> items;
    // Reserves the full size up front, because every element, null or not, takes one slot.
    items.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const Value& element = value[i];
        // Null elements are kept as empty entries instead of failing, which keeps the indices of
        // later elements. ReadReceipts and ValidatePackages refuse them later.
        if (element.is_null()) {
            items.emplace_back(std::nullopt);
        } else {
            items.emplace_back(readElement(element, ElementPath(path, i)));
        }
    }
    return items;
}

OptionalTextList ReadTextList(const Value& value, const std::string& path) {
    // The dereference is safe because ReadList handles null elements before calling the element
    // reader. A non-string element still fails inside ReadText.
    return ReadList<std::string>(value, path, "String",
                                 [](const Value& v, const std::string& p) { return *ReadText(v, p); });
}

// A nested record: null reads as absent, anything but an object fails.
template <class Record, class Reader>
std::optional<Record> ReadRecord(const Value& value, const std::string& path, std::string_view type,
                                 Reader read) {
    if (value.is_null()) {
        // Null reads as absent. A string or number in place of a record fails with the record's
        // type name.
        return std::nullopt;
    }
    if (!value.is_object()) {
        Fail(type, path);
    }
    return read(value, path);
}

AddonScreenshot ReadScreenshot(const Value& o, const std::string& path) {
    // A screenshot missing its size gets 0 for Width and Height.
    return AddonScreenshot(Member(o, "Id", path, ReadGuid, Guid()),
                           Member(o, "Url", path, ReadText, OptionalText()),
                           Member(o, "ThumbnailUrl", path, ReadText, OptionalText()),
                           Member(o, "Width", path, ReadInt32, std::int32_t{0}),
                           Member(o, "Height", path, ReadInt32, std::int32_t{0}));
}

AddonPackage ReadPackage(const Value& o, const std::string& path) {
    return AddonPackage(Member(o, "Id", path, ReadText, OptionalText()),
                        Member(o, "Folder", path, ReadText, OptionalText()),
                        Member(o, "Name", path, ReadText, OptionalText()),
                        Member(o, "Version", path, ReadText, OptionalText()),
                        Member(o, "ApiVersion", path, ReadText, OptionalText()),
                        Member(o, "Requirements", path, ReadTextList, OptionalTextList()));
}

OptionalList<AddonPackage> ReadPackages(const Value& value, const std::string& path) {
    return ReadList<AddonPackage>(value, path, "AddonPackage", [](const Value& v, const std::string& p) {
        // As in ReadTextList, null elements never reach this reader, so the dereference cannot
        // meet an empty optional.
        return *ReadRecord<AddonPackage>(v, p, "AddonPackage", ReadPackage);
    });
}

AddonRelease ReadRelease(const Value& o, const std::string& path) {
    // Missing members default to a default-constructed Guid, no text, 0 bytes,
    // DateTimeOffset::MinValue() and no package list.
    return AddonRelease(Member(o, "Id", path, ReadGuid, Guid()),
                        Member(o, "Version", path, ReadText, OptionalText()),
                        Member(o, "Changelog", path, ReadText, OptionalText()),
                        Member(o, "Sha256", path, ReadText, OptionalText()),
                        Member(o, "Bytes", path, ReadInt64, std::int64_t{0}),
                        Member(o, "PublishedAt", path, ReadDateTime, DateTimeOffset::MinValue()),
                        Member(o, "Packages", path, ReadPackages, OptionalList<AddonPackage>()),
                        Member(o, "DownloadPath", path, ReadText, OptionalText()));
}

std::optional<AddonRelease> ReadOptionalRelease(const Value& value, const std::string& path) {
    // A listing's "LatestRelease" may be null or absent. Install refuses either with "No release
    // is available."
    return ReadRecord<AddonRelease>(value, path, "AddonRelease", ReadRelease);
}

OptionalList<AddonScreenshot> ReadScreenshots(const Value& value, const std::string& path) {
    return ReadList<AddonScreenshot>(
        value, path, "AddonScreenshot", [](const Value& v, const std::string& p) {
            return *ReadRecord<AddonScreenshot>(v, p, "AddonScreenshot", ReadScreenshot);
        });
}

AddonListing ReadListingObject(const Value& o, const std::string& path) {
    // Download counts default to 0 when absent.
    return AddonListing(Member(o, "Id", path, ReadGuid, Guid()),
                        Member(o, "Name", path, ReadText, OptionalText()),
                        Member(o, "Description", path, ReadText, OptionalText()),
                        Member(o, "Author", path, ReadText, OptionalText()),
                        Member(o, "LatestRelease", path, ReadOptionalRelease, std::optional<AddonRelease>()),
                        Member(o, "Downloads", path, ReadInt64, std::int64_t{0}),
                        Member(o, "DownloadsLast7Days", path, ReadInt64, std::int64_t{0}),
                        Member(o, "Screenshots", path, ReadScreenshots, OptionalList<AddonScreenshot>()));
}

InstalledAddon ReadReceipt(const Value& o, const std::string& path) {
    // The receipt's five members mirror what WriteReceipts writes.
    return InstalledAddon(Member(o, "ListingId", path, ReadGuid, Guid()),
                          Member(o, "ReleaseId", path, ReadGuid, Guid()),
                          Member(o, "Name", path, ReadText, OptionalText()),
                          Member(o, "Version", path, ReadText, OptionalText()),
                          Member(o, "PackageIds", path, ReadTextList, OptionalTextList()));
}

Value ParseDocument(std::string_view json) {
    // MaxDepth bounds nesting during parsing, before any reader runs.
    return Json::Parse(json, AddonJsonContext::MaxDepth);
}

Json::OrderedValue TextValue(const OptionalText& text) {
    return text ? Json::OrderedValue(*text) : Json::OrderedValue(nullptr);
}

} // namespace

std::vector<std::optional<AddonListing>> AddonJsonContext::ReadSearchResponse(std::string_view json) {
    const Value document = ParseDocument(json);
    // The document must be an array or null. A null document gives an empty result rather than a
    // failure.
    auto listings =
        ReadList<AddonListing>(document, "$", "AddonListing", [](const Value& v, const std::string& p) {
            return *ReadRecord<AddonListing>(v, p, "AddonListing", ReadListingObject);
        });
    return listings ? std::move(*listings) : std::vector<std::optional<AddonListing>>{};
}

std::optional<AddonListing> AddonJsonContext::ReadListing(std::string_view json) {
    // A top-level null gives nullopt. A non-object fails.
    return ReadRecord<AddonListing>(ParseDocument(json), "$", "AddonListing", ReadListingObject);
}

std::optional<std::vector<std::optional<InstalledAddon>>>
AddonJsonContext::ReadReceipts(std::string_view json) {
    // A null document gives nullopt, which AddonInstallation::ReadReceipts refuses as an invalid
    // record.
    return ReadList<InstalledAddon>(
        ParseDocument(json), "$", "InstalledAddon", [](const Value& v, const std::string& p) {
            return *ReadRecord<InstalledAddon>(v, p, "InstalledAddon", ReadReceipt);
        });
}

std::string AddonJsonContext::WriteReceipts(const std::vector<InstalledAddon>& receipts) {
    // Receipts are written in the order given, so the stored order is the order the installer
    // passed in.
    Json::OrderedValue document = Json::OrderedValue::array();
    for (const auto& receipt : receipts) {
        // Stays null when the receipt has no list, so an absent list is written as null rather
        // than as an empty array.
        Json::OrderedValue packageIds(nullptr);
        if (receipt.PackageIds()) {
            packageIds = Json::OrderedValue::array();
            for (const auto& id : *receipt.PackageIds()) {
                // Null entries are written as JSON null.
                packageIds.push_back(TextValue(id));
            }
        }
        Json::OrderedValue object = Json::OrderedValue::object();
        // Guids are written as their ToString text, which is a string, the form ReadGuid requires.
        object["ListingId"] = receipt.ListingId().ToString();
        object["ReleaseId"] = receipt.ReleaseId().ToString();
        object["Name"] = TextValue(receipt.Name());
        object["Version"] = TextValue(receipt.Version());
        object["PackageIds"] = std::move(packageIds);
        document.push_back(std::move(object));
    }
    return Json::Write(document);
}

} // namespace twk::addons
