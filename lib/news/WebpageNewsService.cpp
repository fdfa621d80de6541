#include "news/WebpageNewsService.h"

#include <array>

#include "BuildConfig.h"
#include "support/Exceptions.h"
#include "support/LocalTime.h"
#include "support/Text.h"
#include "support/Unicode.h"

namespace twk {

namespace {

using namespace std::chrono;

std::optional<unsigned> MonthNumber(std::string_view name) {
    static constexpr std::array<std::string_view, 12> Names{"january",   "february", "march",    "april",
                                                            "may",       "june",     "july",     "august",
                                                            "september", "october",  "november", "december"};
    const std::string lower = Unicode::FoldCase(name);
    for (unsigned i = 0; i < Names.size(); ++i) {
        if (lower == Names[i] || (lower.size() == 3 && Names[i].starts_with(lower))) {
            return i + 1;
        }
    }
    return std::nullopt;
}

std::optional<local_seconds> Make(int y, int m, int d, int h = 0, int min = 0, int s = 0) {
    const year_month_day date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    if (!date.ok() || h > 23 || min > 59 || s > 59) {
        return std::nullopt;
    }
    return local_days{date} + hours{h} + minutes{min} + seconds{s};
}

// Reads a heading from left to right, one token at a time. Each step looks at the next few
// characters only, so a heading of any length costs one pass and no recursion.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ == text_.size(); }

    // A run of digits, all of it, when its length lies within the bounds (at most four digits,
    // so the value always fits).
    std::optional<int> Number(std::size_t minDigits, std::size_t maxDigits) {
        std::size_t end = pos_;
        while (end < text_.size() && IsDigit(text_[end])) {
            ++end;
        }
        const std::size_t count = end - pos_;
        if (count < minDigits || count > maxDigits) {
            return std::nullopt;
        }
        int value = 0;
        for (; pos_ < end; ++pos_) {
            value = value * 10 + (text_[pos_] - '0');
        }
        return value;
    }

    // A run of digits of any length, at least one, whose value does not matter.
    bool SkipDigits() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && IsDigit(text_[pos_])) {
            ++pos_;
        }
        return pos_ > start;
    }

    // A run of ASCII letters, at least one.
    std::optional<std::string_view> Word() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && IsLetter(text_[pos_])) {
            ++pos_;
        }
        if (pos_ == start) {
            return std::nullopt;
        }
        return text_.substr(start, pos_ - start);
    }

    bool Skip(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // One of the given characters, which is consumed and returned.
    std::optional<char> OneOf(std::string_view set) {
        if (pos_ < text_.size() && set.find(text_[pos_]) != std::string_view::npos) {
            return text_[pos_++];
        }
        return std::nullopt;
    }

private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

    std::string_view text_;
    std::size_t pos_ = 0;
};

struct Time {
    int H = 0;
    int Min = 0;
    int S = 0;
};

// "18:30" or "18:30:05", and where a form allows it a fraction of a second ("18:30:05.250"),
// read and dropped.
bool ReadTime(Cursor& c, bool fraction, Time& t) {
    const auto hour = c.Number(1, 2);
    const auto minute = hour && c.Skip(':') ? c.Number(2, 2) : std::nullopt;
    if (!minute) {
        return false;
    }
    t.H = *hour;
    t.Min = *minute;
    if (c.Skip(':')) {
        const auto second = c.Number(2, 2);
        if (!second) {
            return false;
        }
        t.S = *second;
        if (fraction && c.Skip('.') && !c.SkipDigits()) {
            return false;
        }
    }
    return true;
}

// "2024-05-01", "2024/5/1", optionally followed by "T" or a space and "18:30", "18:30:05" or
// "18:30:05.250" (fractions of a second are read and dropped).
std::optional<local_seconds> YearFirst(std::string_view text) {
    Cursor c(text);
    const auto y = c.Number(4, 4);
    const auto separator = c.OneOf("-/");
    if (!y || !separator) {
        return std::nullopt;
    }
    const auto m = c.Number(1, 2);
    if (!m || !c.Skip(*separator)) {
        return std::nullopt;
    }
    const auto d = c.Number(1, 2);
    if (!d) {
        return std::nullopt;
    }
    Time t;
    if (c.OneOf("T ") && !ReadTime(c, true, t)) {
        return std::nullopt;
    }
    return c.AtEnd() ? Make(*y, *m, *d, t.H, t.Min, t.S) : std::nullopt;
}

// "05/01/2024" (month first), optionally followed by a space and "18:30" or "18:30:05".
std::optional<local_seconds> MonthFirst(std::string_view text) {
    Cursor c(text);
    const auto m = c.Number(1, 2);
    const auto d = m && c.Skip('/') ? c.Number(1, 2) : std::nullopt;
    const auto y = d && c.Skip('/') ? c.Number(4, 4) : std::nullopt;
    if (!y) {
        return std::nullopt;
    }
    Time t;
    if (c.Skip(' ') && !ReadTime(c, false, t)) {
        return std::nullopt;
    }
    return c.AtEnd() ? Make(*y, *m, *d, t.H, t.Min, t.S) : std::nullopt;
}

// "1 May 2024", "1. May 2024", "1 Sep. 2024", "1 May, 2024".
std::optional<local_seconds> DayName(std::string_view text) {
    Cursor c(text);
    const auto d = c.Number(1, 2);
    if (!d) {
        return std::nullopt;
    }
    c.Skip('.');
    const auto name = c.Skip(' ') ? c.Word() : std::nullopt;
    if (!name) {
        return std::nullopt;
    }
    c.Skip('.');
    c.Skip(',');
    const auto y = c.Skip(' ') ? c.Number(4, 4) : std::nullopt;
    const auto m = y && c.AtEnd() ? MonthNumber(*name) : std::nullopt;
    return m ? Make(*y, static_cast<int>(*m), *d) : std::nullopt;
}

// "May 1, 2024", "Sep. 30 2024".
std::optional<local_seconds> NameDay(std::string_view text) {
    Cursor c(text);
    const auto name = c.Word();
    if (!name) {
        return std::nullopt;
    }
    c.Skip('.');
    const auto d = c.Skip(' ') ? c.Number(1, 2) : std::nullopt;
    if (!d) {
        return std::nullopt;
    }
    c.Skip(',');
    const auto y = c.Skip(' ') ? c.Number(4, 4) : std::nullopt;
    const auto m = y && c.AtEnd() ? MonthNumber(*name) : std::nullopt;
    return m ? Make(*y, static_cast<int>(*m), *d) : std::nullopt;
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

    // Lines are taken one at a time: the scan stops after the second section heading, and a
    // document may hold any amount after it.
    Text::LineReader lines(document);
    while (sectionsSeen <= 1) {
        const auto rawLine = lines.Next();
        if (!rawLine) {
            break;
        }
        if (stop.stop_requested()) {
            throw OperationCanceledException();
        }
        const std::string_view line = Unicode::Trim(*rawLine);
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
    if (Unicode::IsBlank(headline) || Unicode::IsBlank(body)) {
        return std::nullopt;
    }
    return NewsItem{std::move(headline), std::move(body), date};
}

std::optional<local_seconds> WebpageNewsService::ParseDate(std::string_view text) {
    const std::string_view s = Unicode::Trim(text);
    for (const auto form : {YearFirst, MonthFirst, DayName, NameDay}) {
        if (const auto date = form(s)) {
            return date;
        }
    }
    return std::nullopt;
}

} // namespace twk
