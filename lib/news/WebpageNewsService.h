#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "news/INewsService.h"
#include "support/Http.h"

namespace twk {

// The news from the web site's "/changelog.md": front matter skipped, the newest "## " section
// cut out with its heading as headline and, when the heading is a date, as the date.
class WebpageNewsService : public INewsService {
public:
    // The HTTP client stays the caller's and must outlive the service.
    explicit WebpageNewsService(const HttpClient& http);
    WebpageNewsService(const HttpClient& http, std::string websiteUrl);

    std::optional<NewsItem> GetLatestNews(std::stop_token stop = {}) override;

    // Cuts the news out of a changelog document; the stop is checked between lines.
    static std::optional<NewsItem> ParseChangelog(std::string_view document, std::stop_token stop = {});
    // A heading read as a date: "2024-05-01", "2024-05-01 18:30", "2024/05/01", "05/01/2024",
    // "1 May 2024", "May 1, 2024".
    static std::optional<std::chrono::local_seconds> ParseDate(std::string_view text);

private:
    const HttpClient& http_;
    std::string documentUrl_;
};

} // namespace twk
