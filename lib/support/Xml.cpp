#include "support/Xml.h"

#include <cerrno>
#include <expat.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "support/Exceptions.h"
#include "support/Text.h"

namespace twk::Xml {

namespace {

// Separates a namespace URI from the local name in the names expat reports.
constexpr char NamespaceSeparator = '\n';

// A document with a UTF-16 byte-order mark counts two bytes a unit; anything else is UTF-8.
std::size_t DocumentLength(std::string_view text) {
    if (text.size() >= 2 &&
        ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
        return text.size() / 2;
    }
    return Text::Utf16Length(text);
}

struct ParseState {
    XML_Parser Parser = nullptr;
    std::optional<Element> Root;
    std::string Refusal;
};

void XMLCALL OnStartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<ParseState*>(data);
    if (state->Root) {
        return;
    }
    Element root{name, {}};
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
        root.Attributes.emplace_back(attributes[i], attributes[i + 1]);
    }
    state->Root = std::move(root);
}

void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* state = static_cast<ParseState*>(data);
    state->Refusal = "For security reasons DTD is prohibited in this XML document.";
    XML_StopParser(state->Parser, XML_FALSE);
}

} // namespace

std::optional<std::string_view> Element::Attribute(std::string_view name) const {
    for (const auto& [key, value] : Attributes) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

Element ReadRootElement(std::string_view text, std::size_t maxCharacters) {
    if (DocumentLength(text) > maxCharacters) {
        throw XmlException("The input document has exceeded a limit set by MaxCharactersInDocument.");
    }
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(
        XML_ParserCreateNS(nullptr, NamespaceSeparator), XML_ParserFree);
    if (!parser) {
        throw std::bad_alloc();
    }
    ParseState state;
    state.Parser = parser.get();
    XML_SetUserData(parser.get(), &state);
    XML_SetStartElementHandler(parser.get(), OnStartElement);
    XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
    // Parameter entities and external subsets are never read.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK) {
        if (!state.Refusal.empty()) {
            throw XmlException(state.Refusal);
        }
        throw XmlException(std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + ". Line " +
                           std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", position " +
                           std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1) + ".");
    }
    if (!state.Root) {
        throw XmlException("Root element is missing.");
    }
    return std::move(*state.Root);
}

Element ReadRootElementFile(const std::filesystem::path& path, std::size_t maxCharacters) {
    // Opened without waiting, and read only when it is a regular file: a named pipe or a device in
    // a manifest's place would otherwise block the reader (and whatever lock its caller holds).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT && !std::filesystem::exists(path.parent_path())) {
            throw DirectoryNotFoundException("Could not find a part of the path '" + path.string() + "'.",
                                             error);
        }
        if (error == ENOENT) {
            throw FileNotFoundException("Could not find file '" + path.string() + "'.", error);
        }
        ThrowIOError(error, DescribeIOError(error, path.string()));
    }
    struct Closer {
        int Fd;
        ~Closer() { ::close(Fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ThrowIOError(error, DescribeIOError(error, path.string()));
    }
    if (!S_ISREG(info.st_mode)) {
        ThrowIOError(EINVAL, "Not a regular file : '" + path.string() + "'");
    }
    // Every character takes at most three bytes (four for two UTF-16 units), plus a byte-order
    // mark: a file longer than this is over the cap whatever it holds.
    const std::size_t limit = 3 * maxCharacters + 4;
    std::string text;
    char buffer[65536];
    while (text.size() <= limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ThrowIOError(error, DescribeIOError(error, path.string()));
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return ReadRootElement(text, maxCharacters);
}

} // namespace twk::Xml
