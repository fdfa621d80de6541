// The news changelog ("/changelog.md") cut into the newest item, and its heading read as a date.
#include <string_view>

#include "FuzzSupport.h"
#include "news/WebpageNewsService.h"
#include "support/Exceptions.h"
#include "support/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    twk::fuzz::QuietLog();
    const std::string_view text = twk::fuzz::AsText(data, size);
    try {
        if (const auto item = twk::WebpageNewsService::ParseChangelog(text)) {
            twk::fuzz::Expect(!twk::Text::IsBlank(item->Headline) && !twk::Text::IsBlank(item->MarkdownBody),
                              "news with a blank headline or body");
            twk::fuzz::Expect(item->MarkdownBody.ends_with('\n'), "a body line without its line feed");
        }
    } catch (const twk::Exception&) {
    }
    // Only the first heading of a document reaches the date reader; here every input does.
    (void)twk::WebpageNewsService::ParseDate(text);
    return 0;
}
