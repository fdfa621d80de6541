/*
 * Equality, hashing and the text form of a search page each cover the items and the more-pages
 * flag together.
 */
#include "addons/AddonCatalogPage.h"

namespace twk::addons {

std::size_t AddonCatalogPage::GetHashCode() const {
    return RecordMembers::Hash(items_, hasMore_);
}

std::string AddonCatalogPage::ToString() const {
    return RecordMembers::Describer("AddonCatalogPage")
        .Member("Items", items_)
        .Member("HasMore", hasMore_)
        .Finish();
}

} // namespace twk::addons
