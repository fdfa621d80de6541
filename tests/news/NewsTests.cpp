#include <thread>

#include <gtest/gtest.h>

#include "news/WebpageNewsService.h"
#include "support/Exceptions.h"
#include "support/LocalTime.h"
#include "support/TestServer.h"
#include "support/WaitUntil.h"

using namespace twk;
using namespace twk::test;
using namespace std::chrono;

namespace {

struct DocumentCase {
    const char* Name;
    std::string Document;
    std::optional<std::string> Headline; // none: no news at all
    std::string Body = {};
    std::optional<local_seconds> Date = {}; // none: today
};

void PrintTo(const DocumentCase& c, std::ostream* os) {
    *os << c.Name;
}

class Changelog : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(Changelog, NewestSectionBecomesTheNews) {
    const auto& c = GetParam();
    const auto item = WebpageNewsService::ParseChangelog(c.Document);
    if (!c.Headline) {
        EXPECT_FALSE(item.has_value());
        return;
    }
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->Headline, *c.Headline);
    EXPECT_EQ(item->MarkdownBody, c.Body);
    EXPECT_EQ(item->PublishedOn, c.Date.value_or(LocalTime::Today()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Changelog,
    ::testing::Values(
        DocumentCase{
            "FrontMatterTitleAndTwoSections",
            "---\nlayout: page\n---\n# Changelog\n## 2024-05-01\n- Fixed login\n- New map\n## 2024-04-20\n"
            "- Older entry\n",
            "2024-05-01", "- Fixed login\n- New map\n", local_days{2024y / May / 1}},
        DocumentCase{"NoSectionHeading", "# Changelog\nline a\n# Later Title\nline b\n", "Later Title",
                     "line a\nline b\n"},
        DocumentCase{"HeadingThatIsNoDate", "# Changelog\n## Spring update\nNew map\n", "Spring update",
                     "New map\n"},
        DocumentCase{"HeadingWithTime", "## 2024-05-01 18:30\nx\n", "2024-05-01 18:30", "x\n",
                     local_days{2024y / May / 1} + 18h + 30min},
        DocumentCase{"RuleInsideSectionSkipsUntilTheNextRule", "## S\nA\n---\nhidden\n---\nB\n", "S",
                     "A\nB\n"},
        DocumentCase{"RepeatsCollapsedBlankLinesKept", "## S\n\n\nsame\nsame\n\n\nother\n", "S",
                     "same\n\nother\n"},
        DocumentCase{"EveryLineEndAndIndentation", "## S\r\n   indented\r\n\r\nnext\rlast", "S",
                     "indented\n\nnext\nlast\n"},
        DocumentCase{"LinesBeforeTheFirstSectionBelongToTheBody", "# T\nintro\n## S\nbody\n## Old\nold\n",
                     "S", "intro\nbody\n"},
        DocumentCase{"OnlyFrontMatter", "---\nlayout: page\n---\n", std::nullopt},
        DocumentCase{"HeadingWithoutBody", "# Changelog\n## 2024-05-01\n## 2024-04-01\nolder\n",
                     std::nullopt},
        DocumentCase{"BodyWithoutHeading", "just text\n", std::nullopt},
        DocumentCase{"Empty", "", std::nullopt},
        // No-break, em and ideographic spaces are white space like any other.
        DocumentCase{"UnicodeWhiteSpaceIsTrimmed",
                     "\u00A0# Changelog\n\u00A0## 2024-05-01\u2003\n\u3000- Fixed login\u00A0\n## Old\n",
                     "2024-05-01", "- Fixed login\n", local_days{2024y / May / 1}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ChangelogDate, ReadsTheCommonFormsOnly) {
    const std::pair<const char*, std::optional<local_seconds>> cases[] = {
        {"2024-05-01", local_days{2024y / May / 1}},
        {"2024/5/1", local_days{2024y / May / 1}},
        {"05/01/2024", local_days{2024y / May / 1}},
        {"2024-05-01T07:08:09", local_days{2024y / May / 1} + 7h + 8min + 9s},
        {"1 May 2024", local_days{2024y / May / 1}},
        {"May 1, 2024", local_days{2024y / May / 1}},
        {"sep 30 2024", local_days{2024y / September / 30}},
        {"1. Sep., 2024", local_days{2024y / September / 1}},
        {"05/01/2024 7:05:06", local_days{2024y / May / 1} + 7h + 5min + 6s},
        {"2024-05-01 18:30:05.250", local_days{2024y / May / 1} + 18h + 30min + 5s},
        {"2024-05/01", std::nullopt},
        {"2024-05-01 18", std::nullopt},
        {"2024-05-01 18:30:", std::nullopt},
        {"05/01/2024 18:3", std::nullopt},
        {"20240-05-01", std::nullopt},
        {"2024-02-30", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-05-01 25:00", std::nullopt},
        {"v1.2.3", std::nullopt},
        {"Spring update", std::nullopt},
        {"Mayday 1, 2024", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(WebpageNewsService::ParseDate(text), expected);
    }
}

// Headings come from the web site: however long one is, reading it must take neither deep
// recursion nor time beyond a pass over its letters.
TEST(ChangelogDate, HugeHeadingsAreReadWithoutDeepRecursion) {
    const std::string letters(1 << 20, 'a');
    const std::string digits(1 << 20, '1');
    const std::pair<std::string, std::optional<local_seconds>> cases[] = {
        {letters, std::nullopt},
        {digits, std::nullopt},
        {"1 " + letters + " 2024", std::nullopt},
        {letters + " 1, 2024", std::nullopt},
        {"2024-05-01 " + digits, std::nullopt},
        {"2024-05-01T07:08:09." + digits, local_days{2024y / May / 1} + 7h + 8min + 9s},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.substr(0, 24));
        EXPECT_EQ(WebpageNewsService::ParseDate(text), expected);
    }
    const auto item = WebpageNewsService::ParseChangelog("## " + letters + "\nbody\n");
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->Headline, letters);
    EXPECT_EQ(item->PublishedOn, LocalTime::Today());
}

TEST(WebpageNews, FetchesTheChangelogOfTheGivenSite) {
    TestServer site;
    site.ServeText("/changelog.md", "# Changelog\n## 2024-05-01\n- Fixed login\n", 200, "text/markdown");
    const HttpClient http;

    const auto item = WebpageNewsService(http, site.BaseUrl() + "/").GetLatestNews();

    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->Headline, "2024-05-01");
    EXPECT_EQ(item->MarkdownBody, "- Fixed login\n");
    EXPECT_EQ(site.RequestsFor("/changelog.md").size(), 1u);
}

TEST(WebpageNews, AByteOrderMarkIsNoPartOfTheChangelog) {
    TestServer site;
    site.ServeText("/changelog.md", "\xEF\xBB\xBF## 2024-05-01\n- Fixed login\n", 200, "text/markdown");
    const HttpClient http;

    const auto item = WebpageNewsService(http, site.BaseUrl()).GetLatestNews();

    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->Headline, "2024-05-01");
    EXPECT_EQ(item->MarkdownBody, "- Fixed login\n");
}

TEST(WebpageNews, FetchFailuresReachTheCaller) {
    TestServer site;
    const HttpClient http;
    WebpageNewsService news(http, site.BaseUrl());
    try {
        news.GetLatestNews();
        ADD_FAILURE() << "no failure for a missing document";
    } catch (const HttpRequestException& ex) {
        EXPECT_EQ(ex.StatusCode(), 404);
    }

    site.ServeText("/changelog.md", "## S\nx\n");
    site.AddFault("/changelog.md", Fault::StallBefore(seconds(30)));
    std::stop_source stop;
    std::jthread canceller([&] {
        EXPECT_TRUE(WaitUntil([&] { return site.RequestsFor("/changelog.md").size() >= 2; }));
        stop.request_stop();
    });
    EXPECT_THROW(news.GetLatestNews(stop.get_token()), OperationCanceledException);
}

} // namespace
