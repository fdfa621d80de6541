#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for the tests, the benchmarks
// and the demo server. It serves bodies from memory or from files, honours Range and If-Range the
// way a well-behaved server does, and has switches for the faults a download must survive.
namespace twk::test {

struct ServedResource {
    std::string Body;                        // served when File is empty
    std::filesystem::path File;              // served from disk (streamed, for large files)
    std::string ContentType = "application/octet-stream";
    std::optional<std::string> ETag;         // sent exactly as given: "\"v1\"" or "W/\"v1\""
    std::optional<std::string> LastModified; // RFC 1123 text, sent as given
    int Status = 200;                        // a status other than 200 is sent with Body, ranges ignored
    // A "Date" here stands in for the server's clock.
    std::vector<std::pair<std::string, std::string>> ExtraHeaders;
};

// A fault applies to the next Count requests of its path (a negative Count: to every request).
// Several faults of one path are used in the order they were added.
struct Fault {
    int Count = 1;
    std::optional<int> Status;                          // answer with this status and an empty body
    std::optional<std::int64_t> DropAfterBytes;         // close the connection after this many body bytes
    std::optional<std::chrono::milliseconds> StallBeforeBody; // wait this long after the head
    std::optional<std::int64_t> StallAfterBytes;        // with StallFor: wait after this many body bytes
    std::optional<std::chrono::milliseconds> StallFor;
    bool IgnoreRange = false;                           // answer 200 with the whole body to a range request
    bool IgnoreIfRange = false;                         // honour Range without checking If-Range, as some caches do
    std::optional<std::string> ContentRange;            // answer 206 with this Content-Range header verbatim
    // Answer 206 with these bytes of the body (first, last) and their Content-Range, whatever was asked.
    std::optional<std::pair<std::int64_t, std::int64_t>> SendRange;
    bool NoContentLength = false;                       // no Content-Length: the body ends when the connection closes
    std::optional<std::int64_t> DeclaredLength;         // send this Content-Length whatever the body is
    std::optional<std::chrono::milliseconds> Throttle;  // pause between 64 KiB pieces
    // After the body, this many bytes of filler ("x") and then the close: an answer that goes on
    // far beyond anything a client should take in (with Throttle, paced like the body).
    std::optional<std::int64_t> FillerBytes;
    // Runs on the server's thread once the request is in and before any byte of the answer goes
    // out; the answer waits for it, so a test can change the world while the client is waiting.
    std::function<void()> BeforeHead;

    // One-switch faults; a designated initializer with members left out trips -Wextra.
    static Fault WithStatus(int status, int count = 1);
    static Fault DropAfter(std::int64_t bytes, int count = 1);
    static Fault StallBefore(std::chrono::milliseconds duration, int count = 1);
    static Fault StallAfter(std::int64_t bytes, std::chrono::milliseconds duration, int count = 1);
    static Fault IgnoringRange(int count = 1);
    static Fault IgnoringIfRange(int count = 1);
    static Fault WithContentRange(std::string contentRange, int count = 1);
    static Fault SendingRange(std::int64_t first, std::int64_t last, int count = 1);
    static Fault WithoutContentLength(int count = 1);
    static Fault DeclaringLength(std::int64_t length, int count = 1);
    static Fault Throttled(std::chrono::milliseconds pause, int count = 1);
    // The body, then filler without end as far as any client can tell; no Content-Length.
    static Fault Endless(std::int64_t fillerBytes = std::numeric_limits<std::int64_t>::max(),
                         int count = 1);
    static Fault HeldBeforeHead(std::function<void()> whileHeld, int count = 1);
};

// A throwaway identity for the TLS endpoint, made at run time and never stored.
struct TlsIdentity {
    std::string CertificatePem;
    std::string PrivateKeyPem;

    // A self-signed certificate on a new EC P-256 key, valid from an hour ago for a day, naming
    // the server by this subjectAltName ("IP:127.0.0.1", "DNS:other.invalid").
    static TlsIdentity SelfSigned(const std::string& subjectAltName = "IP:127.0.0.1");
};

// How a client refuses an answer past its whole-body cap, as an Endless fault makes one.
inline constexpr const char* BodyCapRefusal =
    "Cannot write more bytes to the buffer than the configured maximum buffer size: 16777216.";

// Runs the call, which must fail with that refusal: an HttpRequestException without a status.
void ExpectRefusedAtTheBodyCap(const std::function<void()>& call);

struct RecordedRequest {
    std::string Method;
    std::string Target; // path and query as received
    std::vector<std::pair<std::string, std::string>> Headers;
    std::optional<std::string> Header(const std::string& name) const; // case-insensitive
};

class TestServer {
public:
    TestServer();  // binds 127.0.0.1 on a free port and starts serving
    explicit TestServer(std::uint16_t port);
    ~TestServer(); // stops at once, also while a stalled answer is waiting

    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::uint16_t Port() const;
    std::string BaseUrl() const; // "http://127.0.0.1:<port>"
    std::string Url(const std::string& path) const;

    // Paths are matched exactly against the request target without its query, unless a resource
    // was registered with the query included.
    void Serve(const std::string& path, ServedResource resource);
    void ServeText(const std::string& path, std::string text, int status = 200,
                   std::string contentType = "text/plain; charset=utf-8");
    void Remove(const std::string& path);
    // Serves every file below the folder at its relative path ("/emberhold/patches/patches.map"),
    // looked up at each request; a path leaving the folder ("..", a link outside) is not found.
    // Registered resources come first.
    void ServeFolder(const std::filesystem::path& root);
    // The content type a folder file is served with, by its extension.
    static std::string ContentTypeFor(const std::filesystem::path& file);
    void AddFault(const std::string& path, Fault fault);
    void ClearFaults();

    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> RequestsFor(const std::string& path) const;
    void ClearRequests();

    // Opens a second port on 127.0.0.1 that speaks TLS with this identity and answers exactly as
    // the plain one does: the same resources, faults and record of requests. Once per server.
    void StartTls(const TlsIdentity& identity);
    std::uint16_t SecurePort() const;
    std::string SecureBaseUrl() const; // "https://127.0.0.1:<secure port>"
    std::string SecureUrl(const std::string& path) const;

private:
    struct Impl;
    struct TlsEndpoint;
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<TlsEndpoint> tls_; // declared last so that it stops first: it relays to impl_'s port
};

} // namespace twk::test
