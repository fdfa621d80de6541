/*
 * Tests TestServer, the local HTTP server the tests use, together with the HttpClient that talks
 * to it. Areas covered are headers, byte ranges with If-Range, file and folder resources, injected
 * faults (drops, stalls, throttling, wrong lengths, status overrides) and request recording. Most
 * requests go through Get. RawExchange and RawStatus send exact bytes over a socket, Pattern makes
 * bodies whose offsets can be checked, and TimeOf measures how long a call takes. Each test builds
 * its own server, and faults are added per path before the request they affect.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <stop_token>
#include <thread>

#include "support/Exceptions.h"
#include "support/Http.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "support/WaitUntil.h"

using namespace twk;
using namespace twk::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Distinct bytes at every position, so a piece from the wrong offset shows.
std::string Pattern(std::size_t size) {
    // i * 7 runs through all 256 byte values every 256 positions, and i / 251 shifts that cycle
    // every 251 positions. Position 1 holds 7, and position 251 holds (1757 + 1) & 0xff = 222.
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    }
    return text;
}

// Creates missing parent folders and truncates an existing file, so a test can change a served
// file in place.
void WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Sends raw bytes and reads until the server closes: for requests the HTTP client would
// normalise ("/../") and for looking at the exact bytes of a connection.
std::string RawExchange(std::uint16_t port, const std::string& bytes) {
    // Reads until recv returns 0 or fails. The request must therefore end with Connection: close,
    // or the call waits until the server closes. MSG_NOSIGNAL keeps a server that already closed
    // from raising SIGPIPE.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        ADD_FAILURE() << "connect failed";
        return {};
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string received;
    char piece[4096];
    ssize_t n;
    while ((n = ::recv(fd, piece, sizeof piece, 0)) > 0) {
        received.append(piece, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return received;
}

int RawStatus(std::uint16_t port, const std::string& target) {
    const auto answer =
        RawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // Characters 9 to 11 of "HTTP/1.1 200 OK" are the status code. An answer of 12 bytes or fewer,
    // such as none after a failed connect, gives 0.
    return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

// Every request gets a 20 s overall time-out. The stall time-out and stop token are passed on as
// given.
HttpResponse Get(const std::string& url, std::vector<HttpHeader> headers = {},
                 std::chrono::milliseconds stallTimeout = 0ms, std::stop_token stop = {}) {
    HttpRequest request;
    request.Url = url;
    request.Headers = std::move(headers);
    request.Timeout = 20s;
    request.StallTimeout = stallTimeout;
    return HttpClient().Send(request, std::move(stop));
}

// Uses the steady clock and truncates to whole milliseconds.
template <class F> std::chrono::milliseconds TimeOf(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

ServedResource Resource(std::string body, std::optional<std::string> etag = {},
                        std::optional<std::string> lastModified = {}) {
    ServedResource resource;
    resource.Body = std::move(body);
    resource.ETag = std::move(etag);
    resource.LastModified = std::move(lastModified);
    return resource;
}

ServedResource FileResource(fs::path file) {
    ServedResource resource;
    resource.File = std::move(file);
    return resource;
}

constexpr const char* LastModified = "Wed, 16 Dec 2026 10:00:00 GMT";

} // namespace

// Header lookup ignores case, and Accept-Ranges is sent even when no range was asked for.
TEST(TestServer, ServesTextWithItsHeaders) {
    TestServer server;
    auto hello = Resource("hello", "\"v1\"", LastModified);
    hello.ContentType = "text/plain";
    server.Serve("/hello.txt", hello);

    EXPECT_EQ(HttpClient().GetString(server.Url("/hello.txt")), "hello");
    const auto response = Get(server.Url("/hello.txt"));
    EXPECT_EQ(response.Status, 200);
    EXPECT_EQ(response.ContentLength(), 5);
    EXPECT_EQ(response.Header("content-type"), "text/plain");
    EXPECT_EQ(response.Header("Accept-Ranges"), "bytes");
    EXPECT_EQ(response.Header("ETag"), "\"v1\"");
    EXPECT_EQ(response.Header("Last-Modified"), LastModified);
}

TEST(TestServer, MissingPathIsNotFoundAndFailsEnsureSuccess) {
    TestServer server;
    try {
        HttpClient().GetString(server.Url("/missing"));
        FAIL() << "no failure";
    } catch (const HttpRequestException& ex) {
        EXPECT_STREQ(ex.what(), "Response status code does not indicate success: 404 (Not Found).");
        EXPECT_EQ(ex.StatusCode(), 404);
    }
    // The third argument serves an empty body with status 410. StatusText pairs the code with its
    // reason phrase.
    server.ServeText("/gone", "", 410);
    EXPECT_EQ(Get(server.Url("/gone")).StatusText(), "410 (Gone)");
}

struct RangeCase {
    const char* Name;
    const char* Path; // "/strong" has a strong ETag, "/weak" a weak one; both the same Last-Modified
    const char* Range;
    const char* IfRange; // nullptr: none
    int Status;
    const char* Body;
    const char* ContentRange; // nullptr: none expected
};

// GoogleTest uses this overload to print a case by its name in failure messages.
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.Name;
}

class RangeRequests : public testing::TestWithParam<RangeCase> {};

// Both resources hold the same ten bytes and differ only in whether their ETag is weak. The
// declared Content-Length must match the body received.
TEST_P(RangeRequests, AnswerAsAWellBehavedServer) {
    const auto& c = GetParam();
    TestServer server;
    server.Serve("/strong", Resource("0123456789", "\"v1\"", LastModified));
    server.Serve("/weak", Resource("0123456789", "W/\"v1\"", LastModified));
    std::vector<HttpHeader> headers{{"Range", c.Range}};
    if (c.IfRange != nullptr) {
        headers.push_back({"If-Range", c.IfRange});
    }

    const auto response = Get(server.Url(c.Path), headers);

    EXPECT_EQ(response.Status, c.Status);
    EXPECT_EQ(response.Body, c.Body);
    EXPECT_EQ(response.ContentLength(), static_cast<std::int64_t>(std::strlen(c.Body)));
    EXPECT_EQ(response.Header("Content-Range"),
              c.ContentRange ? std::optional<std::string>(c.ContentRange) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    TestServer, RangeRequests,
    testing::Values(
        RangeCase{"OpenEnded", "/strong", "bytes=3-", nullptr, 206, "3456789", "bytes 3-9/10"},
        RangeCase{"Closed", "/strong", "bytes=2-4", nullptr, 206, "234", "bytes 2-4/10"},
        RangeCase{"EndPastLength", "/strong", "bytes=5-100", nullptr, 206, "56789", "bytes 5-9/10"},
        RangeCase{"Suffix", "/strong", "bytes=-3", nullptr, 206, "789", "bytes 7-9/10"},
        RangeCase{"LastByte", "/strong", "bytes=9-", nullptr, 206, "9", "bytes 9-9/10"},
        RangeCase{"StartAtLength", "/strong", "bytes=10-", nullptr, 416, "", "bytes */10"},
        RangeCase{"SeveralRangesIgnored", "/strong", "bytes=0-1,4-5", nullptr, 200, "0123456789", nullptr},
        RangeCase{"MalformedIgnored", "/strong", "bytes=5-2", nullptr, 200, "0123456789", nullptr},
        RangeCase{"IfRangeStrongTagMatches", "/strong", "bytes=3-", "\"v1\"", 206, "3456789", "bytes 3-9/10"},
        RangeCase{"IfRangeOtherTag", "/strong", "bytes=3-", "\"v2\"", 200, "0123456789", nullptr},
        RangeCase{"IfRangeTagMustBeExact", "/strong", "bytes=3-", "v1", 200, "0123456789", nullptr},
        RangeCase{"IfRangeWeakTagNeverMatches", "/weak", "bytes=3-", "W/\"v1\"", 200, "0123456789", nullptr},
        RangeCase{"IfRangeDateMatches", "/weak", "bytes=3-", LastModified, 206, "3456789", "bytes 3-9/10"},
        RangeCase{"IfRangeOtherDate", "/strong", "bytes=3-", "Wed, 16 Dec 2026 10:00:01 GMT", 200,
                  "0123456789", nullptr},
        RangeCase{"IfRangeMismatchBeatsUnsatisfiable", "/strong", "bytes=10-", "\"v2\"", 200, "0123456789",
                  nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TestServer, FilesAreServedWholeAndInRanges) {
    TempDir dir;
    // 3 MiB plus 17 bytes, so the size is no round multiple. Comparing with EXPECT_TRUE keeps a
    // failure from printing megabytes.
    const auto content = Pattern(3 * 1024 * 1024 + 17);
    WriteFile(dir.Path() / "big.bin", content);
    TestServer server;
    server.Serve("/big.bin", FileResource(dir.Path() / "big.bin"));

    EXPECT_EQ(Get(server.Url("/big.bin")).Body, content);
    const auto tail = Get(server.Url("/big.bin"), {{"Range", "bytes=1000000-"}});
    EXPECT_EQ(tail.Status, 206);
    EXPECT_TRUE(tail.Body == content.substr(1000000));

    // Piece by piece (a stall forces the byte-counted path) the bytes must be the same.
    server.AddFault("/big.bin", Fault::StallAfter(100000, 20ms));
    EXPECT_TRUE(Get(server.Url("/big.bin"), {{"Range", "bytes=12345-"}}).Body == content.substr(12345));
}

TEST(TestServer, DroppedConnectionFailsTheClientAfterThePiece) {
    TestServer server;
    const auto content = Pattern(200000);
    server.Serve("/file", Resource(content));
    // The client must hand over exactly the first 70000 body bytes before it throws.
    server.AddFault("/file", Fault::DropAfter(70000));

    std::string received;
    HttpRequest request;
    request.Url = server.Url("/file");
    EXPECT_THROW(HttpClient().Stream(
                     request, [](const HttpResponse&) { return true; },
                     [&](std::string_view piece) {
                         received += piece;
                         return true;
                     }),
                 HttpRequestException);
    EXPECT_TRUE(received == content.substr(0, 70000));
    // The fault was used up: the next request gets everything.
    EXPECT_TRUE(Get(server.Url("/file")).Body == content);
}

TEST(TestServer, DroppedFileBodyFailsTheClientToo) {
    TempDir dir;
    WriteFile(dir.Path() / "f", Pattern(500000));
    TestServer server;
    server.Serve("/f", FileResource(dir.Path() / "f"));
    server.AddFault("/f", Fault::DropAfter(300000));
    // The same kind of drop on a file resource, at 300000 of 500000 bytes, must make a whole-body
    // request throw as well.
    EXPECT_THROW(Get(server.Url("/f")), HttpRequestException);
}

TEST(TestServer, StallsEndInTheClientsStallTimeout) {
    struct Case {
        const char* Name;
        Fault Stall;
        std::size_t BytesBeforeStall;
    };
    // Both stalls last 30 s, far longer than the 300 ms stall time-out set below.
    const Case cases[] = {
        {"before the body", Fault::StallBefore(30s), 0},
        {"after some bytes", Fault::StallAfter(1000, 30s), 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TestServer server;
        server.Serve("/slow", Resource(Pattern(5000)));
        server.AddFault("/slow", c.Stall);
        std::size_t received = 0;
        HttpRequest request;
        request.Url = server.Url("/slow");
        request.StallTimeout = 300ms;
        const auto elapsed = TimeOf([&] {
            try {
                HttpClient().Stream(
                    request, [](const HttpResponse&) { return true; },
                    [&](std::string_view piece) {
                        received += piece.size();
                        return true;
                    });
                ADD_FAILURE() << "no failure";
            } catch (const HttpRequestException& ex) {
                EXPECT_TRUE(ex.TimedOut()) << ex.what();
            }
        });
        EXPECT_EQ(received, c.BytesBeforeStall);
        // The 250 ms floor leaves slack under the 300 ms stall time-out. The 5 s ceiling shows the
        // client gave up, not that the 30 s stall ended.
        EXPECT_GE(elapsed, 250ms);
        EXPECT_LT(elapsed, 5s);
    }
}

TEST(TestServer, CancellingAStalledRequestReturnsPromptly) {
    TestServer server;
    server.ServeText("/slow", "late");
    server.AddFault("/slow", Fault::StallBefore(30s));
    std::stop_source stop;
    // The canceller waits until the server has recorded the request, so the stop arrives while the
    // answer is stalled. The jthread is joined when the test ends.
    std::jthread canceller([&] {
        EXPECT_TRUE(WaitUntil([&] { return !server.Requests().empty(); }));
        stop.request_stop();
    });
    const auto elapsed = TimeOf([&] {
        EXPECT_THROW(Get(server.Url("/slow"), {}, 0ms, stop.get_token()), OperationCanceledException);
    });
    EXPECT_LT(elapsed, 3s);
}

TEST(TestServer, StopsAtOnceWhileAnAnswerIsStalled) {
    auto server = std::make_unique<TestServer>();
    server->ServeText("/slow", "late");
    server->AddFault("/slow", Fault::StallBefore(30s));
    auto client = std::async(std::launch::async, [url = server->Url("/slow")] { return Get(url); });
    ASSERT_TRUE(WaitUntil([&] { return !server->Requests().empty(); }));
    // Destroying the server must end the stalled exchange within 2 s instead of after 30 s.
    EXPECT_LT(TimeOf([&] { server.reset(); }), 2s);
    EXPECT_THROW(client.get(), HttpRequestException); // the head arrived, the body never
}

TEST(TestServer, BodyWithoutLengthIsReadToTheClose) {
    TestServer server;
    const auto content = Pattern(300000);
    server.Serve("/nolength", Resource(content));
    // Without Content-Length the client has to read until the connection closes, and all 300000
    // bytes must arrive.
    server.AddFault("/nolength", Fault::WithoutContentLength());
    const auto response = Get(server.Url("/nolength"));
    EXPECT_EQ(response.Status, 200);
    EXPECT_FALSE(response.Header("Content-Length"));
    EXPECT_TRUE(response.Body == content);
}

TEST(TestServer, BodyShorterThanDeclaredFailsTheClient) {
    TestServer server;
    server.ServeText("/short", "0123456789");
    // The server declares 20 bytes and sends 10, and the client must throw instead of returning
    // the short body.
    server.AddFault("/short", Fault::DeclaringLength(20));
    EXPECT_THROW(Get(server.Url("/short")), HttpRequestException);
}

// A whole body is held in memory, so a server must not be able to make it any size: past the
// cap the exchange ends at once, whatever the server declared or goes on sending.
TEST(HttpClient, WholeBodiesStopAtTheCap) {
    constexpr std::int64_t cap = HttpClient::MaxBodyBytes;
    auto paced = Fault::Endless();
    paced.Throttle = 1ms; // bounds what a client without the cap would take in before its time-out
    struct Case {
        const char* Name;
        Fault Answer;
        std::optional<std::int64_t> AcceptedBytes; // refused when absent
    };
    // The served body is the 4 bytes "head". Endless(cap - 4) is the case expected to total
    // exactly the cap, and cap - 3 one byte more. Each case adds its fault just before its one
    // request.
    const Case cases[] = {
        {"the cap exactly, undeclared", Fault::Endless(cap - 4), cap},
        {"one byte past the cap, undeclared", Fault::Endless(cap - 3), std::nullopt},
        {"declared past the cap", Fault::DeclaringLength(cap + 1), std::nullopt},
        {"endless", paced, std::nullopt},
    };
    TestServer server;
    server.ServeText("/big", "head");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        server.AddFault("/big", c.Answer);
        HttpRequest request;
        request.Url = server.Url("/big");
        request.Timeout = 5s;
        const auto elapsed = TimeOf([&] {
            try {
                const auto response = HttpClient().Send(request);
                EXPECT_TRUE(c.AcceptedBytes) << "accepted " << response.Body.size() << " bytes";
                EXPECT_EQ(static_cast<std::int64_t>(response.Body.size()), c.AcceptedBytes.value_or(-1));
                EXPECT_TRUE(response.Body.starts_with("headxxxx"));
            } catch (const HttpRequestException& ex) {
                EXPECT_FALSE(c.AcceptedBytes) << ex.what();
                EXPECT_STREQ(ex.what(), BodyCapRefusal);
                EXPECT_FALSE(ex.TimedOut());
            }
        });
        // Every case, refused or not, must end well inside the 5 s request time-out. So the
        // endless answer is stopped by the cap and not by the clock.
        EXPECT_LT(elapsed, 4s);
    }
}

TEST(TestServer, WrongContentRangeIsSentVerbatim) {
    TestServer server;
    server.ServeText("/r", "0123456789");
    // Only the header is wrong: the status and body still follow the requested range, bytes 5 to
    // 9.
    server.AddFault("/r", Fault::WithContentRange("bytes 0-4/10"));
    const auto response = Get(server.Url("/r"), {{"Range", "bytes=5-"}});
    EXPECT_EQ(response.Status, 206);
    EXPECT_EQ(response.Header("Content-Range"), "bytes 0-4/10");
    EXPECT_EQ(response.Body, "56789");
}

TEST(TestServer, RangeIgnoredGivesTheWholeBody) {
    TestServer server;
    server.ServeText("/r", "0123456789");
    server.AddFault("/r", Fault::IgnoringRange());
    const auto response = Get(server.Url("/r"), {{"Range", "bytes=5-"}});
    EXPECT_EQ(response.Status, 200);
    EXPECT_EQ(response.Body, "0123456789");
}

TEST(TestServer, FaultsAreUsedInOrderAndCounted) {
    TestServer server;
    server.ServeText("/f", "ok");
    // WithStatus(503, 2) answers twice, then gives way to WithStatus(500) for one answer and then
    // to the resource, giving 503, 503, 500, 200.
    server.AddFault("/f", Fault::WithStatus(503, 2));
    server.AddFault("/f", Fault::WithStatus(500));
    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i) {
        statuses.push_back(Get(server.Url("/f?try=" + std::to_string(i))).Status);
    }
    EXPECT_EQ(statuses, (std::vector<int>{503, 503, 500, 200}));

    // A count of -1 keeps the fault for every request until ClearFaults, and the overridden answer
    // has an empty body.
    server.AddFault("/f", Fault::WithStatus(502, -1));
    EXPECT_EQ(Get(server.Url("/f")).Status, 502);
    EXPECT_EQ(Get(server.Url("/f")).Status, 502);
    EXPECT_EQ(Get(server.Url("/f")).Body, "");
    server.ClearFaults();
    EXPECT_EQ(Get(server.Url("/f")).Body, "ok");
}

TEST(TestServer, ThrottleSlowsTheBodyDown) {
    TestServer server;
    // 262144 bytes, four times 64 KiB. The 180 ms floor below is three times the 60 ms throttle.
    const auto content = Pattern(4 * 64 * 1024);
    server.Serve("/t", Resource(content));
    server.AddFault("/t", Fault::Throttled(60ms));
    HttpResponse response;
    EXPECT_GE(TimeOf([&] { response = Get(server.Url("/t")); }), 180ms);
    EXPECT_TRUE(response.Body == content);
}

TEST(TestServer, RecordsRequestsWithTheirHeaders) {
    TestServer server;
    server.ServeText("/a", "a");
    Get(server.Url("/a?x=1"), {{"X-Custom", "value 1"}});
    Get(server.Url("/b"));

    // RequestsFor matches the path without its query, and the unserved /b is still recorded,
    // making two requests in all.
    const auto forA = server.RequestsFor("/a");
    ASSERT_EQ(forA.size(), 1u);
    EXPECT_EQ(forA[0].Method, "GET");
    EXPECT_EQ(forA[0].Target, "/a?x=1");
    EXPECT_EQ(forA[0].Header("x-custom"), "value 1");
    EXPECT_FALSE(forA[0].Header("X-Other"));
    EXPECT_EQ(server.Requests().size(), 2u);
    server.ClearRequests();
    EXPECT_TRUE(server.Requests().empty());
}

TEST(TestServer, ResourceWithQueryIsPreferred) {
    TestServer server;
    // A resource registered with its query wins only for that exact query. Any other query falls
    // back to the bare path, and after Remove that fallback is gone.
    server.ServeText("/q", "plain");
    server.ServeText("/q?v=2", "second");
    EXPECT_EQ(Get(server.Url("/q?v=2")).Body, "second");
    EXPECT_EQ(Get(server.Url("/q?v=3")).Body, "plain");
    server.Remove("/q");
    EXPECT_EQ(Get(server.Url("/q?v=3")).Status, 404);
}

TEST(TestServer, RedirectIsFollowedByTheClient) {
    TestServer server;
    server.ServeText("/new", "moved here");
    auto redirect = Resource("");
    // A 302 with a relative Location, which GetString follows to /new.
    redirect.Status = 302;
    redirect.ExtraHeaders = {{"Location", "/new"}};
    server.Serve("/old", redirect);
    EXPECT_EQ(HttpClient().GetString(server.Url("/old")), "moved here");
}

TEST(TestServer, KeepsTheConnectionForSeveralRequests) {
    TestServer server;
    server.ServeText("/a", "first");
    server.ServeText("/b", "second");
    // Three requests share one connection, and only the last asks to close. RawExchange returns
    // once the server closes after answering it.
    const auto answer = RawExchange(server.Port(), "GET /a HTTP/1.1\r\nHost: x\r\n\r\n"
                                                   "HEAD /b HTTP/1.1\r\nHost: x\r\n\r\n"
                                                   "GET /b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const auto first = answer.find("\r\n\r\nfirst");
    ASSERT_NE(first, std::string::npos) << answer;
    // first + 9 skips the blank line (4 bytes) and the 5-byte body "first", so rest begins with
    // the HEAD answer.
    const auto rest = answer.substr(first + 9);
    // The HEAD answer declares the length but carries no body: the next head follows directly.
    EXPECT_TRUE(rest.starts_with("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n")) << rest;
    const auto second = rest.find("\r\n\r\nHTTP/1.1 200 OK\r\n");
    ASSERT_NE(second, std::string::npos) << rest;
    EXPECT_TRUE(rest.ends_with("Connection: close\r\n\r\nsecond")) << rest;
    EXPECT_EQ(server.Requests().size(), 3u);
}

TEST(TestServer, FolderServesFilesAddedLater) {
    TempDir dir;
    TestServer server;
    server.ServeFolder(dir.Path());
    // Files are looked up per request, so a path that is 404 now is served once written, with no
    // restart.
    EXPECT_EQ(Get(server.Url("/emberhold/patches/patches.map")).Status, 404);

    WriteFile(dir.Path() / "emberhold" / "patches" / "patches.map", "map");
    WriteFile(dir.Path() / "api" / "status", "{}");
    WriteFile(dir.Path() / "with space.md", "# news");
    const auto map = Get(server.Url("/emberhold/patches/patches.map"));
    EXPECT_EQ(map.Body, "map");
    ASSERT_TRUE(map.Header("ETag"));
    ASSERT_TRUE(map.Header("Last-Modified"));
    EXPECT_EQ(HttpClient().GetString(server.Url("/api/status")), "{}");
    // %20 is decoded to a space, and a .md file gets a Markdown content type with UTF-8.
    const auto news = Get(server.Url("/with%20space.md"));
    EXPECT_EQ(news.Body, "# news");
    EXPECT_EQ(news.Header("Content-Type"), "text/markdown; charset=utf-8");

    // The folder's validators allow resuming, and a changed file no longer matches them.
    const auto resumed = Get(server.Url("/emberhold/patches/patches.map"),
                             {{"Range", "bytes=1-"}, {"If-Range", *map.Header("ETag")}});
    EXPECT_EQ(resumed.Status, 206);
    EXPECT_EQ(resumed.Body, "ap");
    WriteFile(dir.Path() / "emberhold" / "patches" / "patches.map", "other");
    EXPECT_EQ(Get(server.Url("/emberhold/patches/patches.map"),
                  {{"Range", "bytes=1-"}, {"If-Range", *map.Header("ETag")}})
                  .Status,
              200);
}

TEST(TestServer, FolderNeverServesAnythingOutsideIt) {
    TempDir dir;
    const auto root = dir.Path() / "root";
    WriteFile(root / "inside.txt", "inside");
    WriteFile(root / "sub" / "file.txt", "sub");
    WriteFile(dir.Path() / "secret.txt", "secret");
    // Two links lead out of the root (to a file and to the folder above it), and one leads to a
    // file inside, which alone is served.
    fs::create_symlink(dir.Path() / "secret.txt", root / "link-out.txt");
    fs::create_directory_symlink(dir.Path(), root / "dir-out");
    fs::create_symlink(root / "inside.txt", root / "link-in.txt");
    TestServer server;
    server.ServeFolder(root);

    // Any ".." segment is refused, including "/sub/../inside.txt" that stays inside and its
    // percent-encoded forms in either case. Links leading out, folders, absolute file paths used
    // as targets and a decoded NUL are refused too.
    const struct {
        std::string Target;
        int Status;
    } cases[] = {
        {"/inside.txt", 200},
        {"/sub/file.txt", 200},
        {"/sub/../inside.txt", 404},
        {"/link-in.txt", 200},
        {"/../secret.txt", 404},
        {"/sub/../../secret.txt", 404},
        {"/%2e%2e/secret.txt", 404},
        {"/sub/%2E%2E/%2e%2e/secret.txt", 404},
        {"/link-out.txt", 404},
        {"/dir-out/secret.txt", 404},
        {"/sub", 404},
        {"/", 404},
        {(dir.Path() / "secret.txt").string(), 404},
        {"/" + (dir.Path() / "secret.txt").string(), 404},
        {"/inside.txt%00.png", 404},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RawStatus(server.Port(), c.Target), c.Status) << c.Target;
    }
}

TEST(TestServer, ListensOnAChosenPort) {
    // The first server's port is used again once that server is destroyed, so the constructor must
    // bind the port it is given.
    std::uint16_t port = 0;
    {
        TestServer first;
        port = first.Port();
    }
    TestServer server(port);
    server.ServeText("/x", "x");
    EXPECT_EQ(server.BaseUrl(), "http://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(HttpClient().GetString(server.Url("/x")), "x");
}
