// One page of catalogue search results as the catalogue client reads it from a response: the
// input is the page number's byte, the response's header lines up to an empty line, and the body.
#include <algorithm>
#include <string>

#include "FuzzSupport.h"
#include "addons/AddonCatalogClient.h"
#include "support/Exceptions.h"
#include "support/Http.h"
#include "support/Text.h"

using twk::addons::AddonCatalogClient;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    twk::fuzz::QuietLog();
    std::string_view input = twk::fuzz::AsText(data, size);
    if (input.empty()) {
        return 0;
    }
    // Pages 1 to 1000 are the ones a request can ask for; 255 lands on the last one.
    const auto page = std::min<std::int32_t>(1 + 4 * static_cast<unsigned char>(input.front()),
                                             AddonCatalogClient::MaxPage);
    input.remove_prefix(1);

    twk::HttpResponse head;
    head.Status = 200;
    for (std::string_view line = twk::fuzz::TakeLine(input); !twk::Text::IsBlank(line);
         line = twk::fuzz::TakeLine(input)) {
        // As the transport hands header lines over: name and value around the first colon, trimmed.
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            head.Headers.push_back({std::string(twk::Text::Trim(line.substr(0, colon))),
                                    std::string(twk::Text::Trim(line.substr(colon + 1)))});
        }
    }

    try {
        const auto result = AddonCatalogClient::ReadSearchPage(head, std::string(input), page);
        twk::fuzz::Expect(!result.HasMore() ||
                              (!result.Items().empty() && page < AddonCatalogClient::MaxPage),
                          "more pages promised after an empty or the last page");
    } catch (const twk::Exception&) {
    }
    return 0;
}
