/*
 * Hashes and describes one UI package through RecordMembers over its six members in declaration
 * order. Requirements prints as a bracketed list, or as null when absent.
 */
#include "addons/AddonPackage.h"

namespace twk::addons {

std::size_t AddonPackage::GetHashCode() const {
    return RecordMembers::Hash(id_, folder_, name_, version_, apiVersion_, requirements_);
}

std::string AddonPackage::ToString() const {
    return RecordMembers::Describer("AddonPackage")
        .Member("Id", id_)
        .Member("Folder", folder_)
        .Member("Name", name_)
        .Member("Version", version_)
        .Member("ApiVersion", apiVersion_)
        .Member("Requirements", requirements_)
        .Finish();
}

} // namespace twk::addons
