#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "addons/AddonListing.h"

namespace twk::addons {

// One page of catalogue search results; held in memory only.
class AddonCatalogPage {
public:
    AddonCatalogPage(std::vector<std::optional<AddonListing>> Items, bool HasMore)
        : items_(std::move(Items)), hasMore_(HasMore) {}

    // In the catalogue's order; empty when the catalogue sent none.
    const std::vector<std::optional<AddonListing>>& Items() const { return items_; }
    bool HasMore() const { return hasMore_; }

    friend bool operator==(const AddonCatalogPage&, const AddonCatalogPage&) = default;
    std::size_t GetHashCode() const;
    std::string ToString() const;

private:
    std::vector<std::optional<AddonListing>> items_;
    bool hasMore_;
};

} // namespace twk::addons

template <> struct std::hash<twk::addons::AddonCatalogPage> {
    std::size_t operator()(const twk::addons::AddonCatalogPage& r) const noexcept { return r.GetHashCode(); }
};
