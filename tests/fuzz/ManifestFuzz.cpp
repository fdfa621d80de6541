// Addon manifests ("package.xml" inside a release archive), read as the extraction reads them.
#include <string_view>

#include "FuzzSupport.h"
#include "addons/AddonExtraction.h"
#include "support/Exceptions.h"
#include "support/Xml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    twk::fuzz::QuietLog();
    try {
        // Reads with the extraction's own character limit, so the same size bound applies as in a
        // real extraction.
        const twk::Xml::Element root = twk::Xml::ReadRootElement(
            twk::fuzz::AsText(data, size), twk::addons::AddonExtraction::MaxManifestCharacters);
        twk::fuzz::Expect(!root.Name.empty(), "a root element without a name");
        // Each attribute name the reader lists must be found again through Attribute, so listing
        // and lookup agree.
        for (const auto& [name, value] : root.Attributes) {
            twk::fuzz::Expect(root.Attribute(name).has_value(), "an attribute that cannot be looked up");
        }
    } catch (const twk::Exception&) {
    }
    return 0;
}
