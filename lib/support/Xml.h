#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reading small XML documents that come from outside (manifests in downloaded archives): document
// type declarations are refused, so no entity can expand and nothing external is ever fetched, and
// the length is capped before the text is parsed. Failures raise XmlException.
namespace twk::Xml {

// An element's name and attributes. Names in a namespace are written "namespace-uri\nlocal-name";
// names outside any namespace are plain, so a plain comparison ("Package", "id") only matches
// names without a namespace.
struct Element {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Attributes;

    // The value of the attribute of that exact name, if the element has it.
    std::optional<std::string_view> Attribute(std::string_view name) const;
};

// Parses the whole document (it must be well-formed) and returns its root element. A text of
// more than `maxCharacters` characters (counted as UTF-16 code units) fails before parsing.
Element ReadRootElement(std::string_view text, std::size_t maxCharacters);

// As ReadRootElement, for a file; at most enough bytes to exceed the cap are read. A link in the
// file's place is not followed. A missing file raises FileNotFoundException, a missing folder
// DirectoryNotFoundException.
Element ReadRootElementFile(const std::filesystem::path& path, std::size_t maxCharacters);

} // namespace twk::Xml
