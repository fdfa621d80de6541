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

// The changelog scan, fed line by line: whole lines only, in order, from a whole document or from
// a body still arriving. It keeps no more than the news itself.
class ChangelogScan {
public:
    // Takes the lines of the text until the news is complete; false once it is, when nothing that
    // follows can change it. The stop is checked between lines.
    bool TakeLines(std::string_view text, const std::stop_token& stop) {
        Text::LineReader lines(text);
        while (sectionsSeen_ <= 1) {
            const auto rawLine = lines.Next();
            if (!rawLine) {
                break;
            }
            if (stop.stop_requested()) {
                throw OperationCanceledException();
            }
            Take(Unicode::Trim(*rawLine));
        }
        return sectionsSeen_ <= 1;
    }

    std::optional<NewsItem> Result() && {
        if (Unicode::IsBlank(headline_) || Unicode::IsBlank(body_)) {
            return std::nullopt;
        }
        return NewsItem{std::move(headline_), std::move(body_), date_};
    }

private:
    void Take(std::string_view line) {
        if (line.starts_with("---")) {
            frontMatter_ = !frontMatter_;
        } else if (frontMatter_) {
            return;
        } else if (line.starts_with("# ")) {
            headline_ = line.substr(2);
        } else if (line.starts_with("## ")) {
            if (sectionsSeen_ == 0) {
                headline_ = line.substr(3);
                if (const auto parsed = WebpageNewsService::ParseDate(headline_)) {
                    date_ = *parsed;
                }
            }
            ++sectionsSeen_;
        } else if (line != lastAppended_) {
            body_.append(line);
            body_ += '\n';
            lastAppended_ = line;
        }
    }

    std::string headline_;
    std::string body_;
    std::string lastAppended_;
    local_seconds date_ = LocalTime::Today();
    bool frontMatter_ = false;
    int sectionsSeen_ = 0;
};

// Where the whole lines of a body still arriving end: just after its last line end at or after
// `from`, except that a CR as the very last byte may be the first half of a CR LF and so ends no
// line yet. Zero when there is none.
std::size_t WholeLinesEnd(std::string_view received, std::size_t from) {
    const std::string_view fresh = received.substr(from);
    auto last = fresh.find_last_of("\r\n");
    if (last != std::string_view::npos && last + 1 == fresh.size() && fresh[last] == '\r') {
        last = last == 0 ? std::string_view::npos : fresh.find_last_of("\r\n", last - 1);
    }
    return last == std::string_view::npos ? 0 : from + last + 1;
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
    // The scan takes the lines as they arrive, and the download ends as soon as the news is
    // complete, however much the page holds after it.
    ChangelogScan scan;
    std::size_t scanned = 0;
    const auto takeLines = [&](std::string_view received, std::size_t end) {
        auto lines = received.substr(scanned, end - scanned);
        if (scanned == 0) {
            lines = Text::StripUtf8Bom(lines);
        }
        scanned = end;
        return scan.TakeLines(lines, stop);
    };
    HttpRequest request;
    request.Url = documentUrl_;
    request.Timeout = HttpClient::DefaultTextTimeout;
    HttpBodyRead read;
    read.OnHeaders = [](const HttpResponse& head) {
        HttpClient::EnsureSuccessStatusCode(head);
        return true;
    };
    std::size_t searched = 0;
    read.OnBody = [&](std::string_view received) {
        // Only the new bytes need a look, and a CR held back at the end of the last piece.
        const std::size_t end = WholeLinesEnd(received, searched == 0 ? 0 : searched - 1);
        searched = received.size();
        return end <= scanned || takeLines(received, end);
    };
    const auto result = http_.Read(request, read, stop);
    if (result.Completed) {
        takeLines(result.Response.Body, result.Response.Body.size());
    }
    return std::move(scan).Result();
}

std::optional<NewsItem> WebpageNewsService::ParseChangelog(std::string_view document, std::stop_token stop) {
    ChangelogScan scan;
    scan.TakeLines(document, stop);
    return std::move(scan).Result();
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
