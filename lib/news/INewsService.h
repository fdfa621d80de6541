#pragma once

#include <optional>
#include <stop_token>

#include "news/NewsItem.h"

namespace twk {

class INewsService {
public:
    virtual ~INewsService() = default;
    // The latest news, or none when there is nothing to show. Fetch failures propagate.
    virtual std::optional<NewsItem> GetLatestNews(std::stop_token stop = {}) = 0;
};

} // namespace twk
