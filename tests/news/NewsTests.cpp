/*
 * Checks the changelog news reader in two layers: pure parsing through
 * WebpageNewsService::ParseChangelog and ParseDate against tables of inputs, then fetching through
 * a local TestServer and HttpClient with faults added to the served "/changelog.md". The fetch
 * tests check that reading ends as soon as the newest section is complete, that an endless first
 * section hits the body cap, that line ends split across the server's pieces read the same as in
 * the whole document, and that HTTP errors and cancellation reach the caller. Memory use is
 * measured in a forked child so that peaks reached earlier in the test process cannot hide it.
 */
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "news/WebpageNewsService.h"
#include "support/Exceptions.h"
#include "support/LocalTime.h"
#include "support/TestServer.h"
#include "support/Wait.h"
#include "support/WaitUntil.h"

using namespace twk;
using namespace twk::test;
using namespace std::chrono;

namespace {

// One row of the Changelog table; Name is also the test's name suffix through the lambda closing
// INSTANTIATE_TEST_SUITE_P, so each must be unique and a valid test name.
struct DocumentCase {
    const char* Name;
    std::string Document;
    std::optional<std::string> Headline; // none: no news at all
    std::string Body = {};
    std::optional<local_seconds> Date = {}; // none: today
};

// gtest prints a failing parameter with this; printing only the name keeps whole documents out of
// the failure output.
void PrintTo(const DocumentCase& c, std::ostream* os) {
    *os << c.Name;
}

class Changelog : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(Changelog, NewestSectionBecomesTheNews) {
    const auto& c = GetParam();
    const auto item = WebpageNewsService::ParseChangelog(c.Document);
    // With no expected headline the row asserts that there is no item at all, and Body and Date
    // are not checked.
    if (!c.Headline) {
        EXPECT_FALSE(item.has_value());
        return;
    }
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->Headline, *c.Headline);
    EXPECT_EQ(item->MarkdownBody, c.Body);
    // A row without Date expects an undated heading to be published on LocalTime::Today().
    EXPECT_EQ(item->PublishedOn, c.Date.value_or(LocalTime::Today()));
}

// Worked rows: "RepeatsCollapsedBlankLinesKept" turns "\n\n\nsame\nsame\n\n\nother\n" into
// "same\n\nother\n" (leading blanks dropped, a repeated line kept once, a run of blank lines kept
// as one), and "RuleInsideSection" drops everything between two "---" lines.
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

// Accepted are dashed or slashed year-first dates, month/day/year with slashes, an optional "T" or
// space and time, and English month names with optional dots and commas; mixed separators, an hour
// alone, a trailing colon, a one-digit minute, a five-digit year and impossible dates or hours are
// refused.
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
        // "2024-05-01 18:30:05.250" shows fractional seconds are dropped, giving 18:30:05.
        EXPECT_EQ(WebpageNewsService::ParseDate(text), expected);
    }
}

// Headings come from the web site: however long one is, reading it must take neither deep
// recursion nor time beyond a pass over its letters.
TEST(ChangelogDate, HugeHeadingsAreReadWithoutDeepRecursion) {
    // Each string is 1 << 20 = 1,048,576 characters.
    const std::string letters(1 << 20, 'a');
    const std::string digits(1 << 20, '1');
    // The last row shows a million-digit fraction is still read past and dropped, leaving
    // 07:08:09.
    const std::pair<std::string, std::optional<local_seconds>> cases[] = {
        {letters, std::nullopt},
        {digits, std::nullopt},
        {"1 " + letters + " 2024", std::nullopt},
        {letters + " 1, 2024", std::nullopt},
        {"2024-05-01 " + digits, std::nullopt},
        {"2024-05-01T07:08:09." + digits, local_days{2024y / May / 1} + 7h + 8min + 9s},
    };
    for (const auto& [text, expected] : cases) {
        // Only the first 24 characters label a failure, so a megabyte is never printed.
        SCOPED_TRACE(text.substr(0, 24));
        EXPECT_EQ(WebpageNewsService::ParseDate(text), expected);
    }
    // A huge heading that is no date still becomes the headline, dated today.
    const auto item = WebpageNewsService::ParseChangelog("## " + letters + "\nbody\n");
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->Headline, letters);
    EXPECT_EQ(item->PublishedOn, LocalTime::Today());
}

// The growth of the peak resident memory, in KiB, of a child process while it runs `work` after
// `prepare`: a child of its own, so that no peak reached before in this process hides it.
long PeakGrowthInChild(const std::function<void()>& prepare, const std::function<void()>& work) {
    // The pipe carries the child's growth back as a raw long; after fork both sides share one
    // build, so sizeof matches.
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return -1;
    }
    const pid_t child = ::fork();
    // Child side; prepare runs before the first getrusage, so its own peak is the baseline and
    // work shows growth only above it: if prepare peaks at 20 MiB and work stays below that,
    // growth is 0.
    if (child == 0) {
        ::close(fds[0]);
        prepare();
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        work();
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        // On Linux ru_maxrss is in KiB.
        const long growth = after.ru_maxrss - before.ru_maxrss;
        // _exit skips the atexit handlers and gtest state copied from the parent; status 1 marks a
        // short write.
        const bool written = ::write(fds[1], &growth, sizeof growth) == static_cast<ssize_t>(sizeof growth);
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    // Stays -1 when fork failed or the read came up short, and the expectation below then fails.
    long growth = -1;
    const bool read =
        child > 0 && ::read(fds[0], &growth, sizeof growth) == static_cast<ssize_t>(sizeof growth);
    ::close(fds[0]);
    int status = 0;
    // A child that exited with 2 because work saw the wrong result also fails here.
    EXPECT_TRUE(child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                WEXITSTATUS(status) == 0 && read);
    return growth;
}

// Nothing after the line that follows the second section heading matters, and nothing of it is
// kept: a changelog padded with millions of empty lines costs its own bytes and no more.
TEST(ChangelogScan, KeepsNoMoreThanTheNews) {
    std::string document;
    const long growth = PeakGrowthInChild(
        [&] {
            document = "# Changelog\n## 2024-05-01\n- Fixed login\n## 2024-04-20\n- Older\n";
            // 16 << 20 newlines are 16 MiB, four times the 4 * 1024 KiB limit below, so copying
            // the padding or keeping anything per line would exceed it.
            document.append(std::size_t{16} << 20, '\n');
        },
        [&] {
            const auto item = WebpageNewsService::ParseChangelog(document);
            // The parent sees this exit status 2 as a failure through waitpid.
            if (!item || item->MarkdownBody != "- Fixed login\n") {
                ::_exit(2);
            }
        });
    EXPECT_LT(growth, 4 * 1024) << "KiB";
}

TEST(WebpageNews, FetchesTheChangelogOfTheGivenSite) {
    TestServer site;
    site.ServeText("/changelog.md", "# Changelog\n## 2024-05-01\n- Fixed login\n", 200, "text/markdown");
    const HttpClient http;

    // The base URL here ends with "/" and in the next test does not; both must reach
    // "/changelog.md", and with a single request.
    const auto item = WebpageNewsService(http, site.BaseUrl() + "/").GetLatestNews();

    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->Headline, "2024-05-01");
    EXPECT_EQ(item->MarkdownBody, "- Fixed login\n");
    EXPECT_EQ(site.RequestsFor("/changelog.md").size(), 1u);
}

TEST(WebpageNews, AByteOrderMarkIsNoPartOfTheChangelog) {
    TestServer site;
    // The UTF-8 byte order mark in front of the heading must not end up in the headline.
    site.ServeText("/changelog.md", "\xEF\xBB\xBF## 2024-05-01\n- Fixed login\n", 200, "text/markdown");
    const HttpClient http;

    const auto item = WebpageNewsService(http, site.BaseUrl()).GetLatestNews();

    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->Headline, "2024-05-01");
    EXPECT_EQ(item->MarkdownBody, "- Fixed login\n");
}

// The download ends with the news: a page that goes on without end after its second section
// heading still gives its news at once, whatever ends the heading's line.
TEST(WebpageNews, ReadingStopsOnceTheNewsIsComplete) {
    TestServer site;
    const HttpClient http;
    // Each line-end style is tried, since a heading ended by a lone "\r" must still count as ended
    // while more data keeps arriving.
    for (const std::string lineEnd : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(lineEnd));
        site.ServeText("/changelog.md",
                       "# Changelog" + lineEnd + "## 2024-05-01" + lineEnd + "- Fixed login" + lineEnd +
                           "- New map" + lineEnd + "## 2024-04-20" + lineEnd,
                       200, "text/markdown");
        auto endless = Fault::Endless();
        endless.Throttle = 1ms; // bounds what a reader to the end takes in before the watchdog
        site.AddFault("/changelog.md", endless);
        // giveUp cancels the fetch after 5s if it is still reading; when the loop iteration ends,
        // the jthread's destructor requests stop, so Wait::For throws OperationCanceledException,
        // which is caught here.
        std::stop_source giveUp;
        std::jthread watchdog([&](std::stop_token done) {
            try {
                Wait::For(5s, done);
                giveUp.request_stop();
            } catch (const OperationCanceledException&) {
            }
        });
        const auto started = steady_clock::now();

        const auto item = WebpageNewsService(http, site.BaseUrl()).GetLatestNews(giveUp.get_token());

        // 3s is well under the 5s watchdog, so a fetch that only returned because it was cancelled
        // fails here.
        EXPECT_LT(steady_clock::now() - started, 3s);
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->Headline, "2024-05-01");
        EXPECT_EQ(item->MarkdownBody, "- Fixed login\n- New map\n");
        EXPECT_EQ(item->PublishedOn, local_days{2024y / May / 1});
    }
}

// Until the second heading has come, every byte may still matter; a first section that never
// ends is refused like any other answer too large to hold.
TEST(WebpageNews, AnEndlessFirstSectionIsRefused) {
    TestServer site;
    site.ServeText("/changelog.md", "# Changelog\n## 2024-05-01\n- Fixed login\n", 200, "text/markdown");
    // Fault::Endless gets 64 << 20 bytes (64 MiB) here; ExpectRefusedAtTheBodyCap expects the
    // fetch to be refused for its size.
    site.AddFault("/changelog.md", Fault::Endless(std::int64_t{64} << 20));
    const HttpClient http;
    const auto started = steady_clock::now();
    ExpectRefusedAtTheBodyCap([&] { WebpageNewsService(http, site.BaseUrl()).GetLatestNews(); });
    // One endless line is looked at once, not again with every piece.
    EXPECT_LT(steady_clock::now() - started, 10s);
}

// The page arrives in pieces; a line end split between two of them is still one line end, and
// the news is the one the whole page gives.
TEST(WebpageNews, LineEndsSplitBetweenPiecesReadAsOne) {
    // 64 * 1024 = 65,536 bytes.
    constexpr std::size_t piece = 64 * 1024; // the test server's piece
    const std::string head = "# Changelog\n## 2024-05-01\n";
    // Pads the first line so that its line end starts at byte lineEndStart: head plus "- " plus
    // the 'a's add up to exactly that offset, so firstLine(piece - 1) puts a CR at 65,535, the
    // first piece's last byte, and its LF at 65,536, the next piece's first byte.
    const auto firstLine = [&](std::size_t lineEndStart) {
        return "- " + std::string(lineEndStart - head.size() - 2, 'a');
    };
    const std::pair<const char*, std::string> cases[] = {
        {"CR LF across", head + firstLine(piece - 1) + "\r\n- second\r\n## 2024-04-20\r\nold\r\n"},
        {"CR at the end of a piece", head + firstLine(piece - 1) + "\r- second\r## 2024-04-20\rold\r"},
        {"LF at the start of a piece", head + firstLine(piece) + "\n- second\n## 2024-04-20\nold\n"},
        {"blank line at the start of a piece", head + firstLine(piece - 1) + "\n\n- second\n## Old\n"},
        {"no second heading, no last line end", head + firstLine(piece - 1) + "\r\n- second\r\n- last"},
    };
    TestServer site;
    const HttpClient http;
    for (const auto& [name, document] : cases) {
        SCOPED_TRACE(name);
        site.ServeText("/changelog.md", document, 200, "text/markdown");
        // Throttling makes the pieces arrive as separate reads, so a split line end actually spans
        // two of them.
        site.AddFault("/changelog.md", Fault::Throttled(20ms));

        const auto item = WebpageNewsService(http, site.BaseUrl()).GetLatestNews();

        // The reference answer is the parse of the whole document at once.
        const auto whole = WebpageNewsService::ParseChangelog(document);
        ASSERT_TRUE(item.has_value() && whole.has_value());
        EXPECT_EQ(item->Headline, whole->Headline);
        // EXPECT_TRUE with sizes, not EXPECT_EQ, so a failure does not print two bodies of about
        // 64 KiB.
        EXPECT_TRUE(item->MarkdownBody == whole->MarkdownBody)
            << item->MarkdownBody.size() << " bytes, not " << whole->MarkdownBody.size();
    }
}

TEST(WebpageNews, FetchFailuresReachTheCaller) {
    TestServer site;
    const HttpClient http;
    // Nothing is served yet, so the first fetch must throw HttpRequestException with status 404.
    WebpageNewsService news(http, site.BaseUrl());
    try {
        news.GetLatestNews();
        ADD_FAILURE() << "no failure for a missing document";
    } catch (const HttpRequestException& ex) {
        EXPECT_EQ(ex.StatusCode(), 404);
    }

    site.ServeText("/changelog.md", "## S\nx\n");
    // The second fetch stalls 30s before any answer; the canceller stops it, and GetLatestNews
    // must throw OperationCanceledException instead of waiting out the stall.
    site.AddFault("/changelog.md", Fault::StallBefore(seconds(30)));
    std::stop_source stop;
    std::jthread canceller([&] {
        // Two requests: the earlier 404 one and the stalled one now in flight.
        EXPECT_TRUE(WaitUntil([&] { return site.RequestsFor("/changelog.md").size() >= 2; }));
        stop.request_stop();
    });
    EXPECT_THROW(news.GetLatestNews(stop.get_token()), OperationCanceledException);
}

} // namespace
