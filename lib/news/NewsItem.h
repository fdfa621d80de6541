#pragma once

#include <chrono>
#include <string>

namespace twk {

// The latest news entry: the newest section of the web site's changelog.
struct NewsItem {
    std::string Headline;
    std::string MarkdownBody; // Markdown, each line ended by "\n"
    std::chrono::local_seconds PublishedOn;
};

} // namespace twk
