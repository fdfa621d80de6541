/*
 * Tests ResumableDownload: the names of its part, validator and lock files, the If-Range condition
 * made from a stored validator, the validator taken from a response and the default pauses. It
 * also runs whole downloads against a local test server whose answers Fault entries reshape. The
 * DownloadTest fixture provides the server, the url, folder and destination, the part, validator
 * and lock paths, and options. Its helpers do the work: Serve sets the file, LeavePart plants what
 * an earlier download left, Run and RunFailing download, and Requests, Warnings and RetryReasons
 * read back what happened, while reports and pausesAskedFor collect progress and pauses. Table
 * tests call NextCase before each row.
 */
#include "DownloadFixture.h"

#include <thread>
#include <unistd.h>

#include "platform/FileLock.h"
#include "support/Exceptions.h"
#include "support/WaitUntil.h"

using namespace twk;
using namespace twk::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Whether the thread of this process sleeps in the kernel, by its state in /proc.
bool IsSleeping(pid_t thread) {
    // Reads the kernel's stat line for one thread of this process.
    const std::string stat = ReadBytes("/proc/self/task/" + std::to_string(thread) + "/stat");
    // The command name sits in parentheses and may itself hold spaces or parentheses, so the last
    // closing one is taken; the state letter comes one space after it. In "1234 (name) S 1", the
    // ')' is at index 10 and index 12 holds S.
    const auto end = stat.rfind(')');
    // S marks an interruptible sleep, as in a timed wait. A line too short to hold the letter
    // counts as not sleeping.
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
}

TEST(ResumableDownloadNames, PartFilesAreNamedAfterTheAddressDigest) {
    // SHA-256("abc") begins ba7816bf8f01cfea414140de.
    const auto part = ResumableDownload::PartPath("/tmp/root", "abc");
    // The name is twk-dl- followed by the first 24 hex digits of the digest; the validator and
    // lock names add a suffix to the whole part name.
    EXPECT_EQ(part, fs::path("/tmp/root/twk-dl-ba7816bf8f01cfea414140de.part"));
    EXPECT_EQ(ResumableDownload::ValidatorPath(part),
              fs::path("/tmp/root/twk-dl-ba7816bf8f01cfea414140de.part.validator"));
    EXPECT_EQ(ResumableDownload::LockPath(part),
              fs::path("/tmp/root/twk-dl-ba7816bf8f01cfea414140de.part.lock"));
}

// ParseIfRange trims whitespace and keeps a well-formed quoted tag. It rewrites a date into
// IMF-fixdate form, so the older weekday-and-two-digit-year form comes back as "Tue, 15 Nov 1994",
// and it gives nothing for anything else.
TEST(ResumableDownloadNames, StoredValidatorsBecomeIfRangeConditions) {
    struct Case {
        const char* Stored;
        std::optional<std::string> Condition;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"  \n", std::nullopt},
        {"\"v1\"", "\"v1\""},
        {" \"v1\"\n", "\"v1\""},
        {"Tue, 15 Nov 1994 12:45:26 GMT", "Tue, 15 Nov 1994 12:45:26 GMT"},
        {"Tuesday, 15-Nov-94 12:45:26 GMT", "Tue, 15 Nov 1994 12:45:26 GMT"},
        {"not a validator", std::nullopt},
        // A damaged tag never resumes and never reaches a request header.
        {"\"unterminated", std::nullopt},
        {"\"a\"b\"", std::nullopt},
        {"\"v1\r\nX-Injected: 1\"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResumableDownload::ParseIfRange(c.Stored), c.Condition) << c.Stored;
    }
}

TEST(ResumableDownloadNames, ValidatorIsAStrongTagElseTheDate) {
    // Sent lies well after every Last-Modified date below, so those dates pass the margin check.
    const std::string Sent = "Wed, 16 Nov 1994 08:00:00 GMT";
    struct Case {
        std::vector<HttpHeader> Headers;
        std::optional<std::string> Validator;
    };
    // A strong ETag wins. A weak one is ignored and leaves Last-Modified, but only if Date is at
    // least 60 seconds later: 12:45:26 against 12:46:26 passes, against 12:46:25 fails, and a
    // missing or unreadable Date fails. A date in asctime form comes back in IMF-fixdate form.
    const Case cases[] = {
        {{{"ETag", "\"v1\""}, {"Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT"}}, "\"v1\""},
        {{{"ETag", "W/\"v1\""}, {"Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT"}, {"Date", Sent}},
         "Tue, 15 Nov 1994 12:45:26 GMT"},
        {{{"etag", "W/\"v1\""}}, std::nullopt},
        {{{"Last-Modified", "Sun Nov  6 08:49:37 1994"}, {"Date", Sent}}, "Sun, 06 Nov 1994 08:49:37 GMT"},
        // A date is a validator only when the copy cannot have changed again within its second:
        // the answer must have been sent a minute or more after it.
        {{{"Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT"}, {"Date", "Tue, 15 Nov 1994 12:46:26 GMT"}},
         "Tue, 15 Nov 1994 12:45:26 GMT"},
        {{{"Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT"}, {"Date", "Tue, 15 Nov 1994 12:46:25 GMT"}},
         std::nullopt},
        {{{"Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT"}, {"Date", "Tue, 15 Nov 1994 12:45:26 GMT"}},
         std::nullopt},
        {{{"Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT"}, {"Date", "Tue, 15 Nov 1994 12:45:25 GMT"}},
         std::nullopt},
        {{{"Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT"}}, std::nullopt},
        {{{"Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT"}, {"Date", "soon"}}, std::nullopt},
        // A strong tag needs no margin: it names the copy whatever the dates say.
        {{{"ETag", "\"v1\""},
          {"Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT"},
          {"Date", "Tue, 15 Nov 1994 12:45:26 GMT"}},
         "\"v1\""},
        {{{"ETag", "v1"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        HttpResponse response;
        response.Status = 200;
        response.Headers = c.Headers;
        EXPECT_EQ(ResumableDownload::ValidatorOf(response), c.Validator);
    }
}

TEST(ResumableDownloadNames, DefaultPausesGrowToHalfAMinute) {
    // One failure or fewer waits 2s, then the waits are 5, 10 and 20s, and five or more failures
    // stay at the 30s cap; negative counts are treated like zero.
    const std::pair<int, int> table[] = {{-1, 2}, {0, 2},  {1, 2},  {2, 5},   {3, 10},
                                         {4, 20}, {5, 30}, {6, 30}, {100, 30}};
    for (const auto& [failures, seconds] : table) {
        EXPECT_EQ(ResumableDownloadOptions::DefaultRetryDelay(failures), std::chrono::seconds(seconds))
            << failures;
    }
}

using ResumableDownloadTest = DownloadTest;

TEST_F(ResumableDownloadTest, FreshDownloadWritesTheValidatorFirstAndKeepsOnlyTheLock) {
    const auto body = Payload(300000);
    Serve(body);
    std::vector<std::string> validatorWhileCopying;
    // Reads the validator file at each report, so the first entry shows what it held when copying
    // began.
    Run({}, [&](const DownloadProgress&) { validatorWhileCopying.push_back(ReadBytes(validator)); });

    EXPECT_EQ(ReadBytes(destination), body);
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(validator));
    // The part and validator go once the file is in place, but the lock file stays behind with the
    // content checked here.
    EXPECT_EQ(ReadBytes(lock), std::string(1, '\x01'));
    ASSERT_FALSE(validatorWhileCopying.empty());
    EXPECT_EQ(validatorWhileCopying.front(), "\"v1\"");
    EXPECT_EQ(log.Messages(Log::Level::Information),
              std::vector<std::string>{"Downloaded " + url + " (300000 bytes)"});

    // One report at the start, then one per 81920 bytes at most, and one at the end.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), (DownloadProgress{0, 300000, std::nullopt, 0}));
    EXPECT_EQ(reports.back(), (DownloadProgress{300000, 300000, std::nullopt, 0}));
    for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
        // Each report in between comes at least 81920 bytes after the one before it.
        EXPECT_GE(reports[i].BytesReceived - reports[i - 1].BytesReceived, 81920);
    }
    // 300000 bytes allows at most 3 reports in between, so there are at most 2 + 300000 / 81920 =
    // 5.
    EXPECT_LE(reports.size(), 2 + 300000 / 81920);
}

TEST_F(ResumableDownloadTest, ADroppedConnectionResumesFromThePartFile) {
    const auto body = Payload(300000);
    Serve(body);
    // The connection closes after 100000 bytes of the first answer.
    server.AddFault(path, Fault::DropAfter(100000));
    Run();

    EXPECT_EQ(ReadBytes(destination), body);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Range"), std::nullopt);
    EXPECT_EQ(requests[1].Header("Range"), "bytes=100000-");
    // The resumed request carries the tag stored in the validator file, so a changed copy is never
    // joined to the part.
    EXPECT_EQ(requests[1].Header("If-Range"), "\"v1\"");

    const auto warnings = Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("Download of " + url + " interrupted at 100000 bytes ("))
        << warnings[0];
    // The 1 ms pause asked for, printed as a time span.
    EXPECT_TRUE(warnings[0].ends_with("); retrying in 00:00:00.0010000")) << warnings[0];
    EXPECT_TRUE(log.Contains(Log::Level::Information, "Resuming " + url + " at 100000 of 300000 bytes"));
    // The pause is also reported, with the bytes kept so far, the total, the pause and one
    // failure.
    EXPECT_NE(std::find(reports.begin(), reports.end(), DownloadProgress{100000, 300000, 1ms, 1}),
              reports.end());
    EXPECT_EQ(pausesAskedFor, std::vector<std::int32_t>{1});
}

TEST_F(ResumableDownloadTest, AWeakTagResumesOnTheLastModifiedDate) {
    const auto body = Payload(200000);
    // The weak tag cannot serve as a validator, so the Last-Modified date does.
    Serve(body, "W/\"v1\"", "Tue, 15 Nov 1994 12:45:26 GMT");
    server.AddFault(path, Fault::DropAfter(90000));
    std::string validatorText;
    Run({}, [&](const DownloadProgress&) {
        if (fs::exists(validator)) {
            validatorText = ReadBytes(validator);
        }
    });

    // Holds the last text read from the validator file during the run.
    EXPECT_EQ(validatorText, "Tue, 15 Nov 1994 12:45:26 GMT");
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("If-Range"), "Tue, 15 Nov 1994 12:45:26 GMT");
    EXPECT_EQ(requests[1].Header("Range"), "bytes=90000-");
    EXPECT_EQ(ReadBytes(destination), body);
}

// A server copy replaced within the second of its Last-Modified date keeps that date, so the date
// may only stand for the copy when the server sent it a while after that second had passed.
TEST_F(ResumableDownloadTest, ADateTooCloseToTheResponseNeverJoinsTwoCopies) {
    const std::string modified = "Tue, 15 Nov 1994 12:45:26 GMT";
    const auto first = Payload(200000, 1);
    const auto second = Payload(200000, 2);
    const auto serve = [&](const std::string& body, const std::string& tag) {
        ServedResource resource;
        resource.Body = body;
        resource.ETag = tag;
        resource.LastModified = modified;
        // A Date equal to Last-Modified leaves no margin, so neither copy gets a validator.
        resource.ExtraHeaders = {{"Date", modified}};
        server.Serve(path, std::move(resource));
    };
    serve(first, "W/\"1\"");
    server.AddFault(path, Fault::DropAfter(90000));
    // With one attempt, the drop ends the run and leaves the 90000-byte part on disk.
    options.MaxAttempts = 1;
    ASSERT_TRUE(RunFailing<HttpRequestException>());
    ASSERT_EQ(ResumableDownload::LengthOf(part), 90000);
    EXPECT_FALSE(fs::exists(validator));

    serve(second, "W/\"2\"");
    Run();
    // Comparing with == keeps a failure from printing two 200000-byte strings.
    EXPECT_TRUE(ReadBytes(destination) == second);
    EXPECT_TRUE(log.Contains(Log::Level::Information,
                             "Discarding 90000 bytes of " + url + " that cannot be resumed safely"));
    // The second copy was fetched fresh, without If-Range, after the part was discarded.
    EXPECT_EQ(Requests().back().Header("If-Range"), std::nullopt);
}

// Partial downloads that cannot be continued: each starts over and still ends with the server's file.
TEST_F(ResumableDownloadTest, PartsThatCannotContinueStartOver) {
    struct Case {
        const char* Name;
        std::string Body;
        std::string Left; // the part file an earlier download left
        std::optional<std::string> LeftValidator;
        std::optional<std::string> ETag;
        std::optional<Fault> ServerFault;
        std::vector<std::string> Reasons; // of the retry lines
        std::optional<std::string> Information;
        std::size_t Requests;
    };
    // In each row the part is 1000 bytes unless noted. A 206 for the wrong range, or one of
    // another tag, is rejected and retried from scratch. A 200 with the whole file replaces the
    // part in one request, and a missing or unreadable validator discards the part before asking.
    // A 3000-byte part is longer than the 2000-byte file. A range ending at 2499 of a declared
    // 3000 leaves 2500 bytes, short of the file.
    const auto body = Payload(2000);
    const auto url_ = url;
    // clang-format off
    const Case cases[] = {
        {"wrong range", body, body.substr(0, 1000), "\"v1\"", "\"v1\"",
         Fault::WithContentRange("bytes 0-1999/2000"),
         {"Asked for bytes from 1000, got bytes 0-1999/2000"}, std::nullopt, 2},
        {"server ignores If-Range", body, Payload(1000, 99), "\"v1\"", "\"v2\"", Fault::IgnoringIfRange(),
         {"Asked for bytes from 1000 of \"v1\", got bytes of \"v2\""}, std::nullopt, 2},
        {"server copy changed", body, Payload(1000, 99), "\"v1\"", "\"v1\"", Fault::IgnoringRange(),
         {}, url_ + " changed on the server since the partial download; starting over", 1},
        {"no validator", body, body.substr(0, 1000), std::nullopt, std::nullopt, std::nullopt,
         {}, "Discarding 1000 bytes of " + url_ + " that cannot be resumed safely", 1},
        {"unreadable validator", body, body.substr(0, 1000), "\"broken", "\"v1\"", std::nullopt,
         {}, "Discarding 1000 bytes of " + url_ + " that cannot be resumed safely", 1},
        {"part longer than the file", body, Payload(3000), "\"v1\"", "\"v1\"", std::nullopt,
         {"Range from 3000 not satisfiable, file is 2000"}, std::nullopt, 2},
        {"range ends short of the file", Payload(2500), Payload(2500).substr(0, 1000), "\"v1\"", "\"v1\"",
         Fault::WithContentRange("bytes 1000-2499/3000"),
         {"Received 2500 bytes of a 3000-byte file"}, std::nullopt, 2},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        NextCase();
        Serve(c.Body, c.ETag);
        LeavePart(c.Left, c.LeftValidator);
        if (c.ServerFault) {
            server.AddFault(path, *c.ServerFault);
        }
        Run();
        EXPECT_EQ(ReadBytes(destination), c.Body);
        // Each retried row names its reason once, and Requests counts that retry.
        EXPECT_EQ(RetryReasons(), c.Reasons);
        if (c.Information) {
            EXPECT_TRUE(log.Contains(Log::Level::Information, *c.Information));
        }
        const auto requests = Requests();
        ASSERT_EQ(requests.size(), c.Requests);
        // The part was dropped before the last request, unless the server itself sent the whole file.
        if (c.Information != url_ + " changed on the server since the partial download; starting over") {
            EXPECT_EQ(requests.back().Header("Range"), std::nullopt);
        }
    }
}

// A 206 to a request without Range counts only when it starts at byte 0, as it was asked to.
TEST_F(ResumableDownloadTest, AFreshDownloadTakesA206OnlyFromByteZero) {
    struct Case {
        const char* Name;
        Fault ServerFault;
        std::vector<std::string> Reasons; // of the retry lines
    };
    const auto body = Payload(3000);
    // clang-format off
    const Case cases[] = {
        {"the tail of the file", Fault::SendingRange(1000, 2999),
         {"Asked for bytes from 0, got bytes 1000-2999/3000"}},
        {"the middle of the file", Fault::SendingRange(1000, 1999),
         {"Asked for bytes from 0, got bytes 1000-1999/3000"}},
        {"the head of the file only", Fault::SendingRange(0, 1999),
         {"Received 2000 bytes of a 3000-byte file"}},
        {"the whole file", Fault::SendingRange(0, 2999), {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        NextCase();
        Serve(body);
        // Each fault answers the request without Range with a 206 holding the given bytes of the
        // 3000.
        server.AddFault(path, c.ServerFault);
        Run();
        EXPECT_TRUE(ReadBytes(destination) == body);
        EXPECT_EQ(RetryReasons(), c.Reasons);
        const auto requests = Requests();
        // There is one more request than retry reasons; the whole-file row is accepted at once.
        ASSERT_EQ(requests.size(), c.Reasons.size() + 1);
        for (const auto& request : requests) {
            // No retry asks for a range, so the bytes of a rejected answer are never kept as a
            // part.
            EXPECT_EQ(request.Header("Range"), std::nullopt);
        }
    }
}

// The part's length is taken before the range request goes out, and the answer holds the bytes
// from that length on: joined to a part that has since become another length, they would land at
// the wrong place. Without a complete length in the answer nothing later would notice.
TEST_F(ResumableDownloadTest, APartChangedWhileTheRangeRequestWaitsIsNotJoined) {
    struct Case {
        const char* Name;
        std::optional<std::string> ContentRange;
    };
    const Case cases[] = {
        {"complete length given", std::nullopt},
        {"complete length unknown", "bytes 1000-1999/*"},
    };
    const auto body = Payload(2000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        NextCase();
        Serve(body);
        LeavePart(body.substr(0, 1000));
        // The hook runs before the server sends the answer's head. It cuts the part from 1000 to
        // 500 bytes after the request for bytes=1000- has gone out.
        auto fault = Fault::HeldBeforeHead([&] {
            std::error_code ec;
            fs::resize_file(part, 500, ec);
            EXPECT_FALSE(ec) << ec.message();
        });
        // The second row replaces the Content-Range with one whose complete length is *, so the
        // check cannot rely on the total.
        fault.ContentRange = c.ContentRange;
        server.AddFault(path, fault);
        Run();
        EXPECT_TRUE(ReadBytes(destination) == body) << ReadBytes(destination).size() << " bytes";
        EXPECT_EQ(RetryReasons(),
                  std::vector<std::string>{"Partial changed from 1000 to 500 bytes during the request"});
        const auto requests = Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].Header("Range"), "bytes=1000-");
        // After the mismatch, the retry asks again from the part's new length.
        EXPECT_EQ(requests[1].Header("Range"), "bytes=500-");
    }
}

// An answer holding more bytes than the complete length it declares is no copy of the file.
TEST_F(ResumableDownloadTest, MoreBytesThanTheCompleteLengthNeverBecomeTheFile) {
    struct Case {
        const char* Name;
        std::optional<std::string> Left; // the part file an earlier download left
        std::string ContentRange;
    };
    const auto body = Payload(2048);
    const Case cases[] = {
        {"fresh download", std::nullopt, "bytes 0-2047/1024"},
        {"resumed download", body.substr(0, 1000), "bytes 1000-2047/1024"},
    };
    // With one attempt, the first rejection ends each row.
    options.MaxAttempts = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        NextCase();
        Serve(body);
        if (c.Left) {
            LeavePart(*c.Left);
        }
        // Both answers hold 2048 bytes while declaring a complete length of 1024.
        server.AddFault(path, Fault::WithContentRange(c.ContentRange));
        const auto failure = RunFailing<TransientDownloadException>();
        if (failure) {
            EXPECT_EQ(std::string(failure->what()), "Received 2048 bytes of a 1024-byte file");
        }
        // Neither the bytes received nor an earlier part survive: the destination, part and
        // validator are all absent.
        EXPECT_FALSE(fs::exists(destination)) << ResumableDownload::LengthOf(destination) << " bytes";
        EXPECT_FALSE(fs::exists(part));
        EXPECT_FALSE(fs::exists(validator));
        EXPECT_EQ(Requests().size(), 1u);
    }
}

TEST_F(ResumableDownloadTest, APartHoldingTheWholeFileIsMovedIntoPlace) {
    const auto body = Payload(2000);
    Serve(body);
    // The part already holds all 2000 bytes.
    LeavePart(body);
    Run();
    EXPECT_EQ(ReadBytes(destination), body);
    ASSERT_EQ(Requests().size(), 1u);
    // The request still asks from 2000, and the part is moved into place without a retry.
    EXPECT_EQ(Requests()[0].Header("Range"), "bytes=2000-");
    EXPECT_EQ(log.Messages(Log::Level::Information),
              std::vector<std::string>{"Downloaded " + url + " (2000 bytes)"});
}

TEST_F(ResumableDownloadTest, ABodyCutShortOfItsLengthIsADropNotADiscard) {
    const auto body = Payload(2500);
    Serve(body);
    // The answer declares 3000 bytes, but its body ends at 2500.
    server.AddFault(path, Fault::DeclaringLength(3000));
    Run();
    EXPECT_EQ(ReadBytes(destination), body);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The cut body was kept as a part, so the next request asks from its end.
    EXPECT_EQ(requests[1].Header("Range"), "bytes=2500-");
}

TEST_F(ResumableDownloadTest, WithoutAnyLengthTheBodyIsTakenAsItIs) {
    const auto body = Payload(150000);
    Serve(body);
    server.AddFault(path, Fault::WithoutContentLength());
    Run();
    EXPECT_EQ(ReadBytes(destination), body);
    for (const auto& r : reports) {
        // With no length at all, no report ever carries a total.
        EXPECT_EQ(r.TotalBytes, std::nullopt);
    }
}

TEST_F(ResumableDownloadTest, AStalledBodyIsAbandonedAndResumed) {
    const auto body = Payload(300000);
    Serve(body);
    // After 100000 bytes the server sends nothing for 5 seconds.
    server.AddFault(path, Fault::StallAfter(100000, 5s));
    const auto started = std::chrono::steady_clock::now();
    Run();
    // The run ends well within the 5-second stall, so the download gave up after one second of
    // silence and did not wait it out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_EQ(ReadBytes(destination), body);
    EXPECT_EQ(RetryReasons(), std::vector<std::string>{"No data for 1 seconds"});
    // Bytes arrived before the stall, so the failure starts a new row.
    EXPECT_EQ(pausesAskedFor, std::vector<std::int32_t>{1});
    ASSERT_EQ(Requests().size(), 2u);
    EXPECT_EQ(Requests()[1].Header("Range"), "bytes=100000-");
}

TEST_F(ResumableDownloadTest, GivesUpAfterMaxAttemptsWithoutProgress) {
    Serve(Payload(1000));
    // Every request is answered with 503.
    server.AddFault(path, Fault::WithStatus(503, -1));
    const auto failure = RunFailing<HttpRequestException>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->StatusCode(), 503);
    // Eight attempts in a row with a pause between each pair gives seven pauses, numbered 1 to 7.
    EXPECT_EQ(Requests().size(), 8u);
    EXPECT_EQ(pausesAskedFor, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(
        log.Messages(Log::Level::Error),
        std::vector<std::string>{"Giving up on " + url + " after 8 attempts in a row without progress"});
    std::vector<std::int32_t> reported;
    for (const auto& r : reports) {
        if (r.RetryIn) {
            reported.push_back(r.FailedAttempts);
        }
    }
    // Each pause is reported with the number of failures so far, matching the pauses asked for.
    EXPECT_EQ(reported, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(ResumableDownloadTest, ProgressStartsANewRowOfFailures) {
    const auto body = Payload(300000);
    Serve(body);
    // Six drops, each one after 40000 more bytes.
    server.AddFault(path, Fault::DropAfter(40000, 6));
    // Two attempts would not outlast two failures in a row, yet the download completes.
    options.MaxAttempts = 2;
    Run();
    EXPECT_EQ(ReadBytes(destination), body);
    // Each drop follows progress, so each pause is the first of a new row: six pauses, all asked
    // for with 1.
    EXPECT_EQ(pausesAskedFor, std::vector<std::int32_t>(6, 1));
}

TEST_F(ResumableDownloadTest, StatusesAreRetriedOnlyWhenTheyMayPass) {
    // Server errors, too-many-requests and request timeouts are retried; the other client errors
    // fail at once.
    const std::pair<int, bool> statuses[] = {{503, true},  {500, true},  {429, true}, {408, true},
                                             {404, false}, {403, false}, {400, false}};
    const auto body = Payload(1000);
    for (const auto& [status, retried] : statuses) {
        SCOPED_TRACE(status);
        NextCase();
        Serve(body);
        // Only the first request gets the status, so a retried status ends after two requests.
        server.AddFault(path, Fault::WithStatus(status));
        if (retried) {
            Run();
            EXPECT_EQ(ReadBytes(destination), body);
            EXPECT_EQ(Requests().size(), 2u);
            continue;
        }
        const auto failure = RunFailing<HttpRequestException>();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->StatusCode(), status);
        EXPECT_EQ(std::string(failure->what()),
                  "Response status code does not indicate success: " + std::to_string(status) + " (" +
                      std::string(StandardReasonPhrase(status)) + ").");
        EXPECT_EQ(Requests().size(), 1u);
        EXPECT_FALSE(fs::exists(destination));
        // The lock is given back whatever the outcome.
        EXPECT_NO_THROW(FileLock::Acquire(lock));
    }
}

TEST_F(ResumableDownloadTest, CancellingDuringAPauseKeepsThePart) {
    const auto body = Payload(300000);
    Serve(body);
    server.AddFault(path, Fault::DropAfter(100000));
    // Every pause lasts 30 seconds, far longer than the test allows.
    options.RetryDelay = [](std::int32_t) { return std::chrono::milliseconds(30000); };
    std::stop_source stop;
    // Written by the downloading thread and read by the canceller, so it is atomic; zero means no
    // pause has been announced yet.
    std::atomic<pid_t> downloader{0};
    std::jthread canceller([&] {
        // The pause is announced just before it begins; once the announcing thread sleeps, it is
        // in the pause, which lasts far longer than this test may.
        EXPECT_TRUE(WaitUntil([&] { return downloader != 0 && IsSleeping(downloader); })) << "no pause came";
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(Run(stop.get_token(),
                     [&](const DownloadProgress& p) {
                         if (p.RetryIn) {
                             // Progress reports run on the downloading thread, so this records the
                             // thread that is about to pause.
                             downloader = ::gettid();
                         }
                     }),
                 OperationCanceledException);
    // Returning within 5 seconds of a 30-second pause shows that the stop request cuts the pause
    // short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // The 100000 bytes and the validator stay on disk for a later download.
    EXPECT_EQ(ResumableDownload::LengthOf(part), 100000);
    EXPECT_EQ(ReadBytes(validator), "\"v1\"");
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_NO_THROW(FileLock::Acquire(lock));
}

TEST_F(ResumableDownloadTest, ASecondDownloadOfTheSameAddressInThisProcessIsRefused) {
    Serve(Payload(1000));
    // Held by this very process, the lock still refuses the download, and no request goes out.
    auto held = FileLock::Acquire(lock);
    const auto failure = RunFailing<DownloadInProgressException>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(std::string(failure->what()), url + " is already being downloaded by another launcher");
    EXPECT_EQ(Warnings(), std::vector<std::string>{url + " is already being downloaded by another launcher"});
    EXPECT_TRUE(Requests().empty());
}

} // namespace

namespace {

TEST_F(ResumableDownloadTest, AFailedMoveKeepsTheWholePartForTheNextDownload) {
    const auto body = Payload(5000);
    Serve(body);
    const auto wanted = destination;
    // A destination in a folder that does not exist makes the final move fail.
    destination = temp.Path() / "missing" / "out.zip";
    EXPECT_THROW(Run(), FileNotFoundException);
    EXPECT_TRUE(Warnings().empty()); // a missing folder is not worth a retry
    // After the failed move, the part holds the whole 5000-byte file.
    EXPECT_EQ(ReadBytes(part), body);

    destination = wanted;
    // Drops the first run's request, so the count below covers only the second run.
    server.ClearRequests();
    Run();
    EXPECT_EQ(ReadBytes(destination), body);
    ASSERT_EQ(Requests().size(), 1u);
    // The second run asks only from 5000, the end of the kept part, and moves the part into place.
    EXPECT_EQ(Requests()[0].Header("Range"), "bytes=5000-");
}

} // namespace
