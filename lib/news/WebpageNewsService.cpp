#include "news/WebpageNewsService.h"

#include <array>
#include <regex>

#include "BuildConfig.h"
#include "support/Exceptions.h"
#include "support/LocalTime.h"
#include "support/Text.h"

namespace twk {

namespace {

using namespace std::chrono;

std::optional<unsigned> MonthNumber(std::string_view name) {
    static constexpr std::array<std::string_view, 12> Names{"january",   "february", "march",    "april",
                                                            "may",       "june",     "july",     "august",
                                                            "september", "october",  "november", "december"};
    const std::string lower = Text::ToLowerAscii(name);
    for (unsigned i = 0; i < Names.size(); ++i) {
        if (lower == Names[i] || (lower.size() == 3 && Names[i].starts_with(lower))) {
            return i + 1;
        }
    }
    return std::nullopt;
}

std::optional<local_seconds> Make(int y, unsigned m, unsigned d, int h = 0, int min = 0, int s = 0) {
    const year_month_day date{year{y}, month{m}, day{d}};
    if (!date.ok() || h > 23 || min > 59 || s > 59) {
        return std::nullopt;
    }
    return local_days{date} + hours{h} + minutes{min} + seconds{s};
}

int Number(const std::ssub_match& match, int otherwise = 0) {
    return match.matched ? std::stoi(match.str()) : otherwise;
}

} // namespace

WebpageNewsService::WebpageNewsService(const HttpClient& http)
    : WebpageNewsService(http, BuildConfig::WebsiteUrl) {}

WebpageNewsService::WebpageNewsService(const HttpClient& http, std::string websiteUrl) : http_(http) {
    if (!websiteUrl.empty() && websiteUrl.back() == '/') {
        websiteUrl.pop_back();
    }
    documentUrl_ = websiteUrl + "/changelog.md";
}

std::optional<NewsItem> WebpageNewsService::GetLatestNews(std::stop_token stop) {
    const std::string document = http_.GetString(documentUrl_, stop);
    return ParseChangelog(document, stop);
}

std::optional<NewsItem> WebpageNewsService::ParseChangelog(std::string_view document, std::stop_token stop) {
    std::string headline;
    std::string body;
    std::string_view lastAppended;
    local_seconds date = LocalTime::Today();
    bool frontMatter = false;
    int sectionsSeen = 0;

    for (const std::string_view rawLine : Text::Lines(document)) {
        if (sectionsSeen > 1) {
            break;
        }
        if (stop.stop_requested()) {
            throw OperationCanceledException();
        }
        const std::string_view line = Text::Trim(rawLine);
        if (line.starts_with("---")) {
            frontMatter = !frontMatter;
        } else if (frontMatter) {
            continue;
        } else if (line.starts_with("# ")) {
            headline = line.substr(2);
        } else if (line.starts_with("## ")) {
            if (sectionsSeen == 0) {
                headline = line.substr(3);
                if (const auto parsed = ParseDate(headline)) {
                    date = *parsed;
                }
            }
            ++sectionsSeen;
        } else if (line != lastAppended) {
            body.append(line);
            body += '\n';
            lastAppended = line;
        }
    }
    if (Text::IsBlank(headline) || Text::IsBlank(body)) {
        return std::nullopt;
    }
    return NewsItem{std::move(headline), std::move(body), date};
}

std::optional<local_seconds> WebpageNewsService::ParseDate(std::string_view text) {
    static const std::regex yearFirst(
        R"((\d{4})([-/])(\d{1,2})\2(\d{1,2})(?:[T ](\d{1,2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?)?)");
    static const std::regex monthFirst(R"((\d{1,2})/(\d{1,2})/(\d{4})(?: (\d{1,2}):(\d{2})(?::(\d{2}))?)?)");
    static const std::regex dayName(R"((\d{1,2})\.? ([A-Za-z]+)\.?,? (\d{4}))");
    static const std::regex nameDay(R"(([A-Za-z]+)\.? (\d{1,2}),? (\d{4}))");

    const std::string s(Text::Trim(text));
    std::smatch m;
    if (std::regex_match(s, m, yearFirst)) {
        return Make(Number(m[1]), static_cast<unsigned>(Number(m[3])), static_cast<unsigned>(Number(m[4])),
                    Number(m[5]), Number(m[6]), Number(m[7]));
    }
    if (std::regex_match(s, m, monthFirst)) {
        return Make(Number(m[3]), static_cast<unsigned>(Number(m[1])), static_cast<unsigned>(Number(m[2])),
                    Number(m[4]), Number(m[5]), Number(m[6]));
    }
    if (std::regex_match(s, m, dayName)) {
        if (const auto month = MonthNumber(m[2].str())) {
            return Make(Number(m[3]), *month, static_cast<unsigned>(Number(m[1])));
        }
    }
    if (std::regex_match(s, m, nameDay)) {
        if (const auto month = MonthNumber(m[1].str())) {
            return Make(Number(m[3]), *month, static_cast<unsigned>(Number(m[2])));
        }
    }
    return std::nullopt;
}

} // namespace twk
