/*
 * Sends HTTP requests through libcurl and offers helpers for response headers, URL escaping and
 * HTTP dates. Each call builds an Exchange and runs Perform, which drives one easy handle through
 * a multi handle so that a stop request or a stall can end the wait. curl feeds header lines to
 * OnHeaderLine and body pieces to OnBody. OnBody first calls DeliverHead, which records the status
 * and asks the caller whether to go on. Read buffers the body up to a limit, and Stream hands
 * pieces to the caller.
 */
#include "support/Http.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "platform/Process.h"
#include "support/Exceptions.h"
#include "support/Text.h"

namespace twk {

// The first header with that name, compared without case, wins; any repeated header after it is
// not seen.
std::optional<std::string> HttpResponse::Header(std::string_view name) const {
    for (const auto& h : Headers) {
        if (Text::EqualsIgnoreCase(h.Name, name)) {
            return h.Value;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> HttpResponse::ContentLength() const {
    const auto value = Header("Content-Length");
    if (!value) {
        return std::nullopt;
    }
    const auto text = Text::Trim(*value);
    std::int64_t length = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    // Surrounding spaces are trimmed first. A value with anything after the digits, such as
    // "42abc", or a negative one gives no length.
    if (ec != std::errc() || end != text.data() + text.size() || length < 0) {
        return std::nullopt;
    }
    return length;
}

std::optional<std::string> HttpResponse::MediaType() const {
    const auto value = Header("Content-Type");
    if (!value) {
        return std::nullopt;
    }
    // Takes the text before the first ';': "text/html; charset=utf-8" gives "text/html", with its
    // case as sent.
    const auto type = Text::Trim(std::string_view(*value).substr(0, value->find(';')));
    if (type.empty()) {
        return std::nullopt;
    }
    return std::string(type);
}

std::optional<std::string> HttpResponse::CharSet() const {
    const auto value = Header("Content-Type");
    if (!value) {
        return std::nullopt;
    }
    const auto parameters = Text::Split(*value, ';');
    // Index 0 is the media type, so parameters start at 1. The first charset parameter decides,
    // even when its value is empty.
    for (std::size_t i = 1; i < parameters.size(); ++i) {
        const auto parameter = parameters[i];
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos ||
            !Text::EqualsIgnoreCase(Text::Trim(parameter.substr(0, equals)), "charset")) {
            continue;
        }
        auto charset = Text::Trim(parameter.substr(equals + 1));
        // Quotes are removed once: charset="utf-8" gives utf-8.
        if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') {
            charset = Text::Trim(charset.substr(1, charset.size() - 2));
        }
        if (charset.empty()) {
            return std::nullopt;
        }
        return std::string(charset);
    }
    return std::nullopt;
}

std::string HttpResponse::StatusText() const {
    // A status line without a reason falls back to the standard phrase: 404 gives "404 (Not
    // Found)", and an unlisted code gives "599 ()".
    return std::to_string(Status) + " (" + (ReasonPhrase.empty() ? std::string(StandardReasonPhrase(Status)) : ReasonPhrase) +
           ")";
}

std::string_view StandardReasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
    }
}

// Every other byte becomes one upper-case escape, so "a b/é" in UTF-8 becomes "a%20b%2F%C3%A9".
std::string EscapeDataString(std::string_view text) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            escaped += c;
        } else {
            escaped += '%';
            escaped += Digits[byte >> 4];
            escaped += Digits[byte & 0x0F];
        }
    }
    return escaped;
}

std::string ResolveAbsolutePath(std::string_view baseAddress, std::string_view absolutePath) {
    std::size_t schemeEnd = 0;
    if (Text::StartsWithIgnoreCase(baseAddress, "http://")) {
        schemeEnd = 7;
    } else if (Text::StartsWithIgnoreCase(baseAddress, "https://")) {
        schemeEnd = 8;
    }
    // When no '/', '?' or '#' follows the scheme, npos makes substr take the rest of the address
    // as the authority.
    const auto authorityEnd = baseAddress.find_first_of("/?#", schemeEnd);
    const auto authority = baseAddress.substr(
        schemeEnd, authorityEnd == std::string_view::npos ? authorityEnd : authorityEnd - schemeEnd);
    if (schemeEnd == 0 || authority.empty()) {
        throw ArgumentException("The address must be an absolute http or https address: '" +
                                    std::string(baseAddress) + "'.",
                                "baseAddress");
    }
    if (!absolutePath.starts_with('/')) {
        throw ArgumentException("The path must begin with '/': '" + std::string(absolutePath) + "'.",
                                "absolutePath");
    }
    return std::string(baseAddress.substr(0, schemeEnd + authority.size())) + std::string(absolutePath);
}

std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
    // curl_getdate needs a NUL-terminated string, hence the trimmed copy.
    const std::string copy(Text::Trim(text));
    if (copy.empty()) {
        return std::nullopt;
    }
    const time_t seconds = curl_getdate(copy.c_str(), nullptr);
    // -1 is curl's signal that the text could not be read as a date.
    if (seconds == -1) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(seconds);
}

std::string FormatHttpDate(std::int64_t secondsSinceEpoch) {
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t seconds = static_cast<time_t>(secondsSinceEpoch);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    // Writes the fixed GMT form, such as "Sun, 06 Nov 1994 08:49:37 GMT", 29 characters within the
    // 40-byte buffer.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

namespace {

// Runs the process-wide set-up once, however many clients or threads call it; both constructors
// and Perform call it.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // A peer that closes a connection must surface as a failed write, never as a signal that
        // ends the whole program (the programs have done this at their start already; a test
        // program or tool may not have).
        Process::IgnoreBrokenPipe();
    });
}

// These deleters let unique_ptr release curl's handles and header list on every exit path, throws
// included.
struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// State of one exchange, reached from curl's callbacks.
struct Exchange {
    CURL* easy = nullptr;
    HttpResponse response;
    // Ensures DeliverHead does its work once, whichever of OnBody or the end of Perform calls it
    // first.
    bool headDelivered = false;
    bool stoppedByCallback = false;
    // Failures thrown inside OnBody are kept here and rethrown by Perform, so that they never
    // cross curl's C callback.
    std::exception_ptr failure;
    // These pointers refer to the caller's objects, which outlive Perform; the Exchange owns none
    // of them.
    const std::function<bool(const HttpResponse&)>* onHeaders = nullptr;
    const std::function<bool(std::string_view)>* onBody = nullptr;
    // For a read into memory: how, and the body read so far.
    const HttpBodyRead* read = nullptr;
    std::string body;
    // Time of the last header or body data, read by Perform's stall check.
    std::chrono::steady_clock::time_point lastData = std::chrono::steady_clock::now();

    // Called at the first body byte, or at the end for a body-less response.
    bool DeliverHead() {
        if (headDelivered) {
            return true;
        }
        headDelivered = true;
        long code = 0;
        // The status is read from curl at first body data or at the end, so it is that of the
        // final head.
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        response.Status = static_cast<int>(code);
        if (onHeaders != nullptr && *onHeaders && !(*onHeaders)(response)) {
            stoppedByCallback = true;
            return false;
        }
        if (read != nullptr) {
            if (const auto declared = response.ContentLength()) {
                // A declared length over the limit fails before any body is kept; a declared
                // length within it pre-sizes the buffer.
                if (*declared > read->MaxBytes) {
                    RaiseTooLarge(*read);
                }
                body.reserve(static_cast<std::size_t>(*declared));
            }
        }
        return true;
    }

    // Takes a piece into memory; false when the read asks to end here.
    bool Keep(std::string_view piece) {
        // Compares against the room left rather than adding, so the sum cannot overflow: with a
        // limit of 100 and 90 bytes kept, a 20-byte piece fails because 20 > 10.
        if (static_cast<std::int64_t>(piece.size()) >
            read->MaxBytes - static_cast<std::int64_t>(body.size())) {
            RaiseTooLarge(*read);
        }
        body.append(piece);
        // OnBody sees the whole body so far, not only the new piece, and can end the read by
        // returning false.
        return !read->OnBody || read->OnBody(body);
    }

    [[noreturn]] static void RaiseTooLarge(const HttpBodyRead& bodyRead) {
        if (bodyRead.TooLarge) {
            bodyRead.TooLarge();
        }
        throw HttpRequestException(
            "Cannot write more bytes to the buffer than the configured maximum buffer size: " +
            std::to_string(bodyRead.MaxBytes) + ".");
    }
};

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const size_t total = size * count;
    ex.lastData = std::chrono::steady_clock::now();
    std::string_view line(data, total);
    // curl passes each header line with its CRLF, including the blank line that ends a head.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
        // A new head (after a redirect or an interim response): forget the previous one.
        ex.response.Headers.clear();
        ex.response.ReasonPhrase.clear();
        // The reason phrase is everything after the second space: "HTTP/1.1 404 Not Found" gives
        // "Not Found", while "HTTP/2 200" has none, so StatusText falls back to the standard
        // phrase.
        const auto firstSpace = line.find(' ');
        const auto secondSpace = firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
        if (secondSpace != std::string_view::npos) {
            ex.response.ReasonPhrase = std::string(Text::Trim(line.substr(secondSpace + 1)));
        }
        return total;
    }
    const auto colon = line.find(':');
    // Lines without a colon, such as the blank end line, are not kept.
    if (colon != std::string_view::npos) {
        ex.response.Headers.push_back(
            {std::string(Text::Trim(line.substr(0, colon))), std::string(Text::Trim(line.substr(colon + 1)))});
    }
    // Returning the full count tells curl the line was taken; any other count would abort the
    // transfer.
    return total;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const size_t total = size * count;
    ex.lastData = std::chrono::steady_clock::now();
    try {
        if (!ex.DeliverHead()) {
            // Returning 0 makes curl abort with a write error. stoppedByCallback or failure
            // records why, so that Perform can tell a wanted stop from a failure.
            return 0;
        }
        const std::string_view piece(data, total);
        const bool more =
            ex.read != nullptr ? ex.Keep(piece) : ex.onBody == nullptr || !*ex.onBody || (*ex.onBody)(piece);
        if (!more) {
            ex.stoppedByCallback = true;
            return 0;
        }
    } catch (...) {
        ex.failure = std::current_exception();
        return 0;
    }
    return total;
}

HttpStreamResult Perform(const HttpRequest& request, const std::filesystem::path& trustedCertificates,
                         Exchange& ex, std::stop_token stop) {
    GlobalInit();
    // A stop that is already requested fails before any handle is made.
    if (stop.stop_requested()) {
        throw OperationCanceledException();
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        throw HttpRequestException("The HTTP client could not be initialised.");
    }
    ex.easy = easy.get();
    CURL* h = easy.get();

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& header : request.Headers) {
        const std::string line = header.Name + ": " + header.Value;
        curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
        if (appended == nullptr) {
            throw HttpRequestException("The HTTP client ran out of memory.");
        }
        // curl_slist_append returns the list head. The old pointer is released before reset, so
        // the list, which is still part of the returned head, is not freed.
        headers.release();
        headers.reset(appended);
    }

    const bool secure = Text::StartsWithIgnoreCase(request.Url, "https://");
    curl_easy_setopt(h, CURLOPT_URL, request.Url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request that starts on https may be redirected only to https; a plain http one may go to
    // either.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 50L);
    // Keeps curl from raising signals for its time-outs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // A given bundle replaces the default CA locations, and CAPATH is cleared so that only that
    // file is trusted.
    if (!trustedCertificates.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, trustedCertificates.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 81920L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    // A zero or negative Timeout sets no limit on the whole exchange.
    if (request.Timeout.count() > 0) {
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.Timeout.count()));
    }

    curl_multi_add_handle(multi.get(), h);
    std::atomic<bool> canceled{false};
    // A stop sets the flag and wakes curl_multi_poll, so the loop ends without waiting out its
    // poll. onStop is declared after multi, so it is removed before multi is cleaned up.
    std::stop_callback onStop(stop, [&] {
        canceled = true;
        curl_multi_wakeup(multi.get());
    });

    // The clock restarts here so that set-up time does not count toward a stall.
    ex.lastData = std::chrono::steady_clock::now();
    bool stalled = false;
    int running = 1;
    while (true) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK || running == 0) {
            break;
        }
        if (canceled) {
            break;
        }
        // Polls at most one second at a time, or less to reach the stall deadline: with
        // StallTimeout at 5000 ms and 4200 ms idle, it waits 800 ms.
        int waitMs = 1000;
        if (request.StallTimeout.count() > 0) {
            const auto idle = std::chrono::steady_clock::now() - ex.lastData;
            const auto left = request.StallTimeout - std::chrono::duration_cast<std::chrono::milliseconds>(idle);
            if (left.count() <= 0) {
                stalled = true;
                break;
            }
            waitMs = static_cast<int>(std::min<long long>(waitMs, left.count()));
        }
        curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr);
    }

    CURLcode result = CURLE_OK;
    bool finished = false;
    int queued = 0;
    // Only a DONE message for this handle counts as finished; its curl code says how the transfer
    // ended.
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
            result = msg->data.result;
            finished = true;
        }
    }
    curl_multi_remove_handle(multi.get(), h);

    // The checks run in a fixed order. A callback's failure comes before everything else, and a
    // stop counts only if curl had not finished. A caller's stop returns a normal result marked
    // incomplete, even though curl reports a write error.
    if (ex.failure) {
        std::rethrow_exception(ex.failure);
    }
    if (canceled && !finished) {
        throw OperationCanceledException();
    }
    if (ex.stoppedByCallback) {
        return {std::move(ex.response), false};
    }
    if (stalled) {
        throw HttpRequestException("No data received for " + std::to_string(request.StallTimeout.count()) + " ms.",
                                   std::nullopt, true);
    }
    if (!finished) {
        throw HttpRequestException("The HTTP exchange ended unexpectedly.");
    }
    if (result != CURLE_OK) {
        const bool timedOut = result == CURLE_OPERATION_TIMEDOUT;
        throw HttpRequestException(std::string(curl_easy_strerror(result)) + " (" + request.Url + ")", std::nullopt,
                                   timedOut);
    }
    // A response without body data never reached OnBody, so its head is delivered here. A header
    // callback can still refuse it here, and a declared length over a read's limit throws from
    // here.
    if (!ex.DeliverHead()) {
        return {std::move(ex.response), false};
    }
    // true means the body was received to its end.
    return {std::move(ex.response), true};
}

} // namespace

HttpClient::HttpClient() {
    GlobalInit();
}

HttpClient::HttpClient(std::filesystem::path trustedCertificates)
    : trustedCertificates_(std::move(trustedCertificates)) {
    GlobalInit();
}

HttpResponse HttpClient::Send(const HttpRequest& request, std::stop_token stop) const {
    // Reads into memory with a default HttpBodyRead and returns only the response.
    return Read(request, HttpBodyRead{}, std::move(stop)).Response;
}

HttpStreamResult HttpClient::Read(const HttpRequest& request, const HttpBodyRead& read,
                                  std::stop_token stop) const {
    Exchange ex;
    ex.onHeaders = &read.OnHeaders;
    ex.read = &read;
    auto result = Perform(request, trustedCertificates_, ex, std::move(stop));
    // The buffered body is moved in only after Perform returns normally; a throw discards it.
    result.Response.Body = std::move(ex.body);
    return result;
}

HttpStreamResult HttpClient::Stream(const HttpRequest& request, const std::function<bool(const HttpResponse&)>& onHeaders,
                                    const std::function<bool(std::string_view)>& onBody, std::stop_token stop) const {
    Exchange ex;
    ex.onHeaders = &onHeaders;
    ex.onBody = &onBody;
    // Stores no body; the response carries only the status and headers.
    return Perform(request, trustedCertificates_, ex, std::move(stop));
}

std::string HttpClient::GetString(const std::string& url, std::stop_token stop, std::chrono::milliseconds timeout) const {
    HttpRequest request;
    request.Url = url;
    request.Timeout = timeout;
    auto response = Send(request, std::move(stop));
    // A status outside success fails before the body is decoded through Text::DecodeText.
    EnsureSuccessStatusCode(response);
    return Text::DecodeText(std::move(response.Body));
}

void HttpClient::EnsureSuccessStatusCode(const HttpResponse& response) {
    if (!response.IsSuccess()) {
        // The message ends with StatusText, as in "...success: 404 (Not Found).", and the status
        // is kept on the failure.
        throw HttpRequestException("Response status code does not indicate success: " + response.StatusText() + ".",
                                   response.Status);
    }
}

} // namespace twk
