#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

struct HttpHeader {
    std::string Name;
    std::string Value;
};

struct HttpResponse {
    int Status = 0;
    std::string ReasonPhrase;
    std::vector<HttpHeader> Headers; // of the final response only (not of followed redirects)
    std::string Body;                // empty for streamed requests

    bool IsSuccess() const { return Status >= 200 && Status <= 299; }
    // The first header of that name, compared without regard to case.
    std::optional<std::string> Header(std::string_view name) const;
    // The declared body length, when the response has a valid Content-Length.
    std::optional<std::int64_t> ContentLength() const;
    // The Content-Type without its parameters ("image/webp"), when the response has one.
    std::optional<std::string> MediaType() const;
    // The "charset" parameter of the Content-Type, unquoted, when it names one.
    std::optional<std::string> CharSet() const;
    // "404 (Not Found)".
    std::string StatusText() const;
};

struct HttpRequest {
    std::string Url;
    std::vector<HttpHeader> Headers;
    // Limit for the whole exchange; zero means none.
    std::chrono::milliseconds Timeout{0};
    // The exchange ends as timed out when no byte arrives for this long; zero means no limit.
    std::chrono::milliseconds StallTimeout{0};
};

// The result of a streamed exchange or a read into memory: the response head (with the body read,
// for a read into memory), and whether the body was read to its end.
struct HttpStreamResult {
    HttpResponse Response;
    bool Completed = false; // false when a callback asked to stop
};

struct HttpBodyRead;

// The one HTTP client of the programs (libcurl). Peer and host verification are always on;
// redirects are followed, but never from https to anything but https; no content encoding is
// negotiated, so bodies arrive byte for byte as served. Cancellation through the stop token takes
// effect at once, also while waiting for the network. A broken connection never raises SIGPIPE.
// An instance may serve several threads at once.
class HttpClient {
public:
    // The services set no time-out of their own, but a dead server must not hang a text
    // request forever: whole-text requests are bounded by this generous default.
    static constexpr std::chrono::seconds DefaultTextTimeout{100};
    // The most body bytes that one exchange takes into memory: far above any real answer, so
    // that a server whose answer never ends costs no more than this.
    static constexpr std::int64_t MaxBodyBytes = 16 * 1024 * 1024;

    HttpClient();
    // Trusts the certificates of this PEM file in place of the system's store, as a test does to
    // reach a local server with a throwaway certificate. Peer and host are verified all the same.
    explicit HttpClient(std::filesystem::path trustedCertificates);

    // Sends a GET and reads the whole body whatever the status, up to MaxBodyBytes. Transport
    // failures (no connection, resolution, time-out, a broken body) and a body beyond the limit
    // raise HttpRequestException; a stop request raises OperationCanceledException.
    HttpResponse Send(const HttpRequest& request, std::stop_token stop = {}) const;

    // Sends a GET and reads the body into memory as the read says: never more than its limit, and
    // ended early where its callbacks say so (the result then tells that the body was not read to
    // its end). A failure thrown by a callback ends the exchange and is passed on unchanged.
    HttpStreamResult Read(const HttpRequest& request, const HttpBodyRead& read,
                          std::stop_token stop = {}) const;

    // Sends a GET and streams the body. onHeaders runs once with the final response head before
    // any body byte; onBody runs for each piece. Either returns false to end the exchange early.
    // A failure thrown by a callback ends the exchange and is passed on unchanged.
    HttpStreamResult Stream(const HttpRequest& request, const std::function<bool(const HttpResponse&)>& onHeaders,
                            const std::function<bool(std::string_view)>& onBody, std::stop_token stop = {}) const;

    // GET as text, decoded as a file is (Text::DecodeText); a status outside 200 to 299 raises
    // HttpRequestException "Response status code does not indicate success: 404 (Not Found)."
    // carrying the status.
    std::string GetString(const std::string& url, std::stop_token stop = {},
                          std::chrono::milliseconds timeout = DefaultTextTimeout) const;

    // Raises the failure above for a response whose status is outside 200 to 299.
    static void EnsureSuccessStatusCode(const HttpResponse& response);

private:
    std::filesystem::path trustedCertificates_; // empty: the system's store
};

// How HttpClient::Read takes a body into memory.
struct HttpBodyRead {
    // The most body bytes taken in. A body declared or received beyond it ends the exchange at
    // once, before its bytes are added.
    std::int64_t MaxBytes = HttpClient::MaxBodyBytes;
    // Raises the failure for a body beyond MaxBytes. When empty (or when it returns),
    // HttpRequestException "Cannot write more bytes to the buffer than the configured maximum
    // buffer size: <MaxBytes>." is raised.
    std::function<void()> TooLarge;
    // Runs once with the final response head before any body byte is taken, and before the
    // declared length is compared with MaxBytes; false ends the exchange there.
    std::function<bool(const HttpResponse&)> OnHeaders;
    // Sees the whole body received so far after each piece; false ends the exchange there.
    std::function<bool(std::string_view)> OnBody;
};

// A text escaped as a URI component: every UTF-8 byte other than the unreserved characters
// (letters, digits, "-", ".", "_", "~") becomes "%" and two upper-case hexadecimal digits.
std::string EscapeDataString(std::string_view text);

// The absolute address of a path (with an optional query) on the host of an absolute http or https
// address: the base's scheme and authority are kept, its own path, query and fragment dropped.
// A base that is not an absolute http or https address raises ArgumentException.
std::string ResolveAbsolutePath(std::string_view baseAddress, std::string_view absolutePath);

// An HTTP date (RFC 1123, RFC 850 or asctime form, as servers send Last-Modified) in seconds since
// 1970, when the text reads as a date.
std::optional<std::int64_t> ParseHttpDate(std::string_view text);
// Seconds since 1970 in the RFC 1123 form: "Tue, 15 Nov 1994 12:45:26 GMT".
std::string FormatHttpDate(std::int64_t secondsSinceEpoch);

// The standard reason phrase of a status ("Not Found"), empty for an unknown one.
std::string_view StandardReasonPhrase(int status);

} // namespace twk
