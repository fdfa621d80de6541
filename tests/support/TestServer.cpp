/*
 * An in-process HTTP/1.1 server on loopback for tests. Listener accepts connections and gives each
 * one a thread. Impl::Serve reads request heads and records each request. Answer picks a
 * registered resource, a file of the served folder, or an error, applies the next queued Fault for
 * the target (status, ranges, lengths, stalls, drops, throttling, endless bodies), then writes the
 * head and the body. Resources, faults, the folder and the records share Impl's mutex, and an
 * optional TLS endpoint relays decrypted bytes to the plain port.
 */
#include "TestServer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/Process.h"
#include "support/Exceptions.h"
#include "support/Http.h"
#include "support/Text.h"

// Connections are kept alive: a client may send several requests on one connection. A response
// whose framing a fault has broken (no or a wrong Content-Length, a dropped body) closes it.
//
// Shutting down: the wake-up pipe is written once and never read, so it stays readable and every
// wait (accept, stall, throttle) polls it; a thread blocked in recv or send is released by shutting
// its socket down.

namespace twk::test {

namespace {

// Bodies go out in pieces of this size when a fault must watch each piece, and endless filler uses
// the same size.
constexpr std::size_t PieceSize = 64 * 1024;
// A head that grows past this size without its blank line ends the connection with no answer.
constexpr std::size_t MaxHeadSize = 64 * 1024;

[[noreturn]] void ThrowErrno(const char* what) {
    throw std::runtime_error(std::string("TestServer: ") + what + ": " + std::strerror(errno));
}

// Loops because send may write fewer bytes than asked. MSG_NOSIGNAL turns a peer that hung up into
// an EPIPE error instead of a SIGPIPE. Any error other than EINTR returns false.
bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A socket listening on 127.0.0.1 at the port (0: one the system chooses), and the port it got.
std::pair<int, std::uint16_t> ListenOnLoopback(std::uint16_t wantedPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(wantedPort);
    // SO_REUSEADDR lets a fixed port be bound again while earlier connections on it still linger
    // in TIME_WAIT.
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0) {
        // Any failing step closes the socket and reports that step's errno; errno is saved first
        // because close may change it.
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        errno = error;
        ThrowErrno(("listening on 127.0.0.1:" + std::to_string(wantedPort)).c_str());
    }
    // With port 0 the kernel picks the port at bind, and getsockname reads it back.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return {fd, ntohs(address.sin_port)};
}

// A socket listening on 127.0.0.1 that gives each connection a thread of its own. Stopping writes
// the wake-up pipe once, shuts down the sockets of the connections still open (releasing a thread
// blocked in recv or send) and joins every thread.
class Listener {
public:
    // What one connection's thread works with. Its sockets are set, shut down and closed under the
    // mutex only, so that stopping never touches a number that was closed meanwhile.
    struct Connection {
        int Fds[2] = {-1, -1}; // the accepted socket, and one more the thread may open
        bool Done = false;
        std::thread Thread;
    };

    // The port 0: one the system chooses. `mutex` guards the connections, and `serve` runs on each
    // connection's thread; its sockets are closed when it returns.
    Listener(std::uint16_t wantedPort, std::mutex& mutex, std::function<void(Connection&)> serve)
        : mutex_(mutex), serve_(std::move(serve)) {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            ThrowErrno("pipe");
        }
        wakeRead_ = pipeFds[0];
        wakeWrite_ = pipeFds[1];
        // If listening fails, the pipe is closed here, because the destructor never runs for a
        // constructor that throws.
        try {
            std::tie(listenFd_, port_) = ListenOnLoopback(wantedPort);
        } catch (...) {
            ::close(wakeRead_);
            ::close(wakeWrite_);
            throw;
        }
        // The accept thread starts last, once the listening socket and the pipe exist.
        acceptThread_ = std::thread([this] { AcceptLoop(); });
    }

    ~Listener() {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex, so AcceptLoop, which checks it under the same lock, adds no
            // connection after this point.
            stopping_ = true;
        }
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(wakeWrite_, &byte, 1);
        // After this join no other thread changes connections_, so the joins below walk the list
        // without the mutex.
        acceptThread_.join();
        {
            // No connection is added from here on.
            std::lock_guard lock(mutex_);
            for (auto& connection : connections_) {
                for (const int fd : connection.Fds) {
                    if (fd >= 0) {
                        ::shutdown(fd, SHUT_RDWR);
                    }
                }
            }
        }
        // Joined outside the lock because each thread's Run takes the mutex to close its sockets
        // before it ends.
        for (auto& connection : connections_) {
            connection.Thread.join();
        }
        ::close(listenFd_);
        ::close(wakeRead_);
        ::close(wakeWrite_);
    }

    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t Port() const { return port_; }
    // Readable once the listener stops, for every wait of a connection's thread to poll.
    int WakeFd() const { return wakeRead_; }
    // With the mutex held.
    bool Stopping() const { return stopping_; }

private:
    void AcceptLoop() {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        while (true) {
            // Waits with no timeout; only the wake pipe or a poll error other than EINTR ends the
            // loop.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            // A failed accept is skipped, and polling resumes.
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            // Finished threads are joined at each new connection, so a long test does not pile
            // them up.
            ReapFinished();
            std::lock_guard lock(mutex_);
            if (stopping_) {
                ::close(fd);
                return;
            }
            // std::list keeps each element's address fixed while others are added or removed, so
            // the thread can hold a reference to its Connection.
            auto& connection = connections_.emplace_back();
            connection.Fds[0] = fd;
            connection.Thread = std::thread([this, &connection] { Run(connection); });
        }
    }

    void Run(Connection& connection) {
        serve_(connection);
        // The lock orders this close against the destructor's shutdown of the same numbers;
        // shutting down first makes the peer see the end at once.
        std::lock_guard lock(mutex_);
        for (int& fd : connection.Fds) {
            if (fd >= 0) {
                ::shutdown(fd, SHUT_RDWR);
                ::close(fd);
                fd = -1;
            }
        }
        // ReapFinished reads Done under the mutex and joins only connections whose thread has
        // passed this point.
        connection.Done = true;
    }

    void ReapFinished() {
        std::list<Connection> finished;
        {
            std::lock_guard lock(mutex_);
            for (auto it = connections_.begin(); it != connections_.end();) {
                const auto next = std::next(it);
                if (it->Done) {
                    // splice moves the node without copying, so the thread's reference to its
                    // Connection stays valid until it is joined.
                    finished.splice(finished.end(), connections_, it);
                }
                it = next;
            }
        }
        for (auto& connection : finished) {
            // Joined outside the lock, because a thread still in Run needs the mutex to finish.
            connection.Thread.join();
        }
    }

    std::mutex& mutex_;
    std::function<void(Connection&)> serve_;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::uint16_t port_ = 0;
    bool stopping_ = false;
    std::list<Connection> connections_;
    std::thread acceptThread_;
};

// Accepts only a complete non-negative decimal; "", "12a" and "-3" give nothing.
std::optional<std::int64_t> ParseNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

std::string PathOf(const std::string& target) {
    // Cuts at the first '?', so "/a/b?x=1" gives "/a/b"; a target without one comes back whole.
    return target.substr(0, target.find('?'));
}

std::string HttpDate(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    // The fixed HTTP date form, computed in UTC via gmtime_r.
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

ServedResource TextResource(int status, std::string text) {
    ServedResource resource;
    resource.Body = std::move(text);
    resource.Status = status;
    resource.ContentType = "text/plain; charset=utf-8";
    return resource;
}

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two more characters, so a trailing "%4" fails.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        unsigned value = 0;
        // Exactly two hex digits must parse: "%2F" gives '/', while "%1G" stops after the '1' and
        // fails.
        const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (ec != std::errc() || end != text.data() + i + 3) {
            return std::nullopt;
        }
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

// The file below root that a request path names, or nothing when it names none or would leave root
// (through "..", or a symbolic link pointing outside).
std::optional<std::filesystem::path> ResolveBelow(const std::filesystem::path& root,
                                                  const std::string& path) {
    const auto decoded = PercentDecode(path);
    // Decoding comes before the checks, so an encoded ".." is still caught and an encoded NUL is
    // refused.
    if (!decoded || decoded->empty() || decoded->front() != '/' || decoded->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::filesystem::path relative;
    // Empty and "." segments are dropped, so "/a//./b" names a/b, and any ".." refuses the whole
    // path.
    for (const auto segment : Text::Split(std::string_view(*decoded).substr(1), '/')) {
        if (segment == "..") {
            return std::nullopt;
        }
        if (!segment.empty() && segment != ".") {
            relative /= std::string(segment);
        }
    }
    if (relative.empty()) {
        return std::nullopt;
    }
    std::error_code ec;
    // Both paths are made canonical, so symbolic links are followed before comparing, and a link
    // that leads outside gives a file that does not start with base.
    const auto base = std::filesystem::canonical(root, ec);
    if (ec) {
        return std::nullopt;
    }
    const auto file = std::filesystem::canonical(base / relative, ec);
    if (ec || !std::filesystem::is_regular_file(file, ec)) {
        return std::nullopt;
    }
    // base must be a prefix of file by whole path elements, so root "/srv/root" does not admit
    // "/srv/root2/x".
    const auto [baseEnd, fileAt] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
    if (baseEnd != base.end()) {
        return std::nullopt;
    }
    return file;
}

struct Request {
    std::string Method;
    std::string Target;
    std::string Version;
    std::vector<std::pair<std::string, std::string>> Headers;

    // Names match case-insensitively, and the first header of that name wins.
    std::optional<std::string> Header(std::string_view name) const {
        for (const auto& [n, v] : Headers) {
            if (Text::EqualsIgnoreCase(n, name)) {
                return v;
            }
        }
        return std::nullopt;
    }
};

std::optional<Request> ParseHead(std::string_view head) {
    const auto lines = Text::Lines(head);
    if (lines.empty()) {
        return std::nullopt;
    }
    const auto parts = Text::Split(lines[0], ' ');
    // The request line must be exactly a method, a target and an HTTP/1.x version, separated by
    // single spaces.
    if (parts.size() != 3 || parts[0].empty() || parts[1].empty() || !parts[2].starts_with("HTTP/1.")) {
        return std::nullopt;
    }
    Request request{std::string(parts[0]), std::string(parts[1]), std::string(parts[2]), {}};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].find(':');
        // Any header line without a colon rejects the whole request, which Serve answers with 400.
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        request.Headers.emplace_back(std::string(Text::Trim(lines[i].substr(0, colon))),
                                     std::string(Text::Trim(lines[i].substr(colon + 1))));
    }
    return request;
}

// A single "bytes=N-", "bytes=N-M" or "bytes=-N". Anything else (several ranges, bad syntax) is
// not understood, and the whole body is served.
struct ByteRange {
    std::int64_t First = 0;
    // Unset for an open end, as in "bytes=N-".
    std::optional<std::int64_t> Last;
    // Set only for "bytes=-N"; First is then unused.
    std::optional<std::int64_t> Suffix;
};

std::optional<ByteRange> ParseRange(std::string_view value) {
    value = Text::Trim(value);
    if (!value.starts_with("bytes=")) {
        return std::nullopt;
    }
    value.remove_prefix(6);
    const auto dash = value.find('-');
    if (dash == std::string_view::npos || value.find(',') != std::string_view::npos) {
        return std::nullopt;
    }
    const auto first = Text::Trim(value.substr(0, dash));
    const auto last = Text::Trim(value.substr(dash + 1));
    ByteRange range;
    if (first.empty()) {
        // "bytes=-500" asks for the last 500 bytes; "bytes=-" fails because ParseNumber rejects
        // empty text.
        range.Suffix = ParseNumber(last);
        return range.Suffix ? std::optional(range) : std::nullopt;
    }
    const auto from = ParseNumber(first);
    if (!from) {
        return std::nullopt;
    }
    range.First = *from;
    if (!last.empty()) {
        range.Last = ParseNumber(last);
        // "bytes=5-3" counts as not understood, so the full body is served with 200.
        if (!range.Last || *range.Last < range.First) {
            return std::nullopt;
        }
    }
    return range;
}

// The bytes a response carries: a piece of memory or of an open file.
struct BodySource {
    const std::string* Memory = nullptr; // kept alive by the copy of the resource
    int Fd = -1;
    std::int64_t Length = 0;

    BodySource() = default;
    BodySource(const BodySource&) = delete;
    BodySource& operator=(const BodySource&) = delete;
    // The file closes here, so every early return in Answer releases it.
    ~BodySource() {
        if (Fd >= 0) {
            ::close(Fd);
        }
    }
};

} // namespace

namespace {

// Count is how many matching requests the fault applies to; TakeFault never removes a fault whose
// Count is 0 or less.
template <class Set> Fault MakeFault(int count, Set set) {
    Fault fault;
    fault.Count = count;
    set(fault);
    return fault;
}

} // namespace

Fault Fault::WithStatus(int status, int count) {
    return MakeFault(count, [&](Fault& f) { f.Status = status; });
}
Fault Fault::DropAfter(std::int64_t bytes, int count) {
    return MakeFault(count, [&](Fault& f) { f.DropAfterBytes = bytes; });
}
Fault Fault::StallBefore(std::chrono::milliseconds duration, int count) {
    return MakeFault(count, [&](Fault& f) { f.StallBeforeBody = duration; });
}
Fault Fault::StallAfter(std::int64_t bytes, std::chrono::milliseconds duration, int count) {
    return MakeFault(count, [&](Fault& f) {
        f.StallAfterBytes = bytes;
        f.StallFor = duration;
    });
}
Fault Fault::IgnoringRange(int count) {
    return MakeFault(count, [&](Fault& f) { f.IgnoreRange = true; });
}
Fault Fault::IgnoringIfRange(int count) {
    return MakeFault(count, [&](Fault& f) { f.IgnoreIfRange = true; });
}
Fault Fault::WithContentRange(std::string contentRange, int count) {
    return MakeFault(count, [&](Fault& f) { f.ContentRange = std::move(contentRange); });
}
Fault Fault::SendingRange(std::int64_t first, std::int64_t last, int count) {
    return MakeFault(count, [&](Fault& f) { f.SendRange = std::make_pair(first, last); });
}
Fault Fault::WithoutContentLength(int count) {
    return MakeFault(count, [&](Fault& f) { f.NoContentLength = true; });
}
Fault Fault::DeclaringLength(std::int64_t length, int count) {
    return MakeFault(count, [&](Fault& f) { f.DeclaredLength = length; });
}
Fault Fault::Throttled(std::chrono::milliseconds pause, int count) {
    return MakeFault(count, [&](Fault& f) { f.Throttle = pause; });
}
Fault Fault::Endless(std::int64_t fillerBytes, int count) {
    return MakeFault(count, [&](Fault& f) {
        f.NoContentLength = true;
        f.FillerBytes = fillerBytes;
    });
}
Fault Fault::HeldBeforeHead(std::function<void()> whileHeld, int count) {
    return MakeFault(count, [&](Fault& f) { f.BeforeHead = std::move(whileHeld); });
}

// Passes only when the call throws HttpRequestException with the message BodyCapRefusal and no
// status code; a normal return is recorded as a failure.
void ExpectRefusedAtTheBodyCap(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "an answer past the cap was taken";
    } catch (const HttpRequestException& ex) {
        EXPECT_STREQ(ex.what(), BodyCapRefusal);
        EXPECT_FALSE(ex.StatusCode());
    }
}

std::optional<std::string> RecordedRequest::Header(const std::string& name) const {
    for (const auto& [n, v] : Headers) {
        if (Text::EqualsIgnoreCase(n, name)) {
            return v;
        }
    }
    return std::nullopt;
}

struct TestServer::Impl {
    // Guards every member below and the listener's connection list.
    mutable std::mutex mutex;
    // Keyed by full target or bare path; lookups try the full target first.
    std::map<std::string, ServedResource> resources;
    std::map<std::string, std::deque<Fault>> faults;
    std::optional<std::filesystem::path> folder;
    std::vector<RecordedRequest> requests;
    // Last, so that it stops first: its threads use everything above.
    std::optional<Listener> listener;

    // Each connection is served on its accepted socket; the plain port never sets Fds[1].
    explicit Impl(std::uint16_t wantedPort) {
        listener.emplace(wantedPort, mutex,
                         [this](Listener::Connection& connection) { Serve(connection.Fds[0]); });
    }

    // Waits for the duration; false when the server is stopping.
    bool Wait(std::chrono::milliseconds duration) const {
        // Polls the wake pipe as a timer, and readiness means the server is stopping.
        pollfd wake{listener->WakeFd(), POLLIN, 0};
        // The deadline is fixed once, so restarts after EINTR do not lengthen the wait.
        const auto deadline = std::chrono::steady_clock::now() + duration;
        while (true) {
            // Rounded up: a pause must never end early.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return true;
            }
            const int n = ::poll(&wake, 1, static_cast<int>(left.count()));
            if (n > 0) {
                return false;
            }
            // Any other poll error ends the wait and returns true, as if the time had passed.
            if (n < 0 && errno != EINTR) {
                return true;
            }
        }
    }

    void Serve(int fd);
    // Answers one request; false when the connection must close afterwards.
    bool Answer(int fd, const Request& request);
    bool SendBody(int fd, const BodySource& body, std::int64_t offset, std::int64_t length,
                  const Fault& fault);
    void SendFiller(int fd, const Fault& fault);
    std::optional<Fault> TakeFault(const std::string& target);
};

void TestServer::Impl::Serve(int fd) {
    // buffer keeps the bytes read past one request's head for the next request on the connection.
    std::string buffer;
    char piece[16 * 1024];
    bool open = true;
    while (open) {
        std::size_t headEnd;
        // Reads until the blank line that ends a head; anything after it stays in buffer.
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos && buffer.size() <= MaxHeadSize) {
            const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // Zero means the client closed; that or an error leaves headEnd unset and ends the
            // connection.
            if (n <= 0) {
                break;
            }
            buffer.append(piece, static_cast<std::size_t>(n));
        }
        if (headEnd == std::string::npos) {
            break;
        }
        const auto request = ParseHead(std::string_view(buffer).substr(0, headEnd));
        buffer.erase(0, headEnd + 4);
        if (!request) {
            // A malformed head is answered with 400 and the connection closes, since its framing
            // is unknown.
            static constexpr std::string_view badRequest =
                "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            SendAll(fd, badRequest.data(), badRequest.size());
            break;
        }
        // Requests here carry no body; one that does is skipped so the next request parses.
        if (const auto length = ParseNumber(Text::Trim(request->Header("Content-Length").value_or("0")))) {
            auto skip = static_cast<std::size_t>(*length);
            while (buffer.size() < skip) {
                const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
                if (n <= 0) {
                    // A client that closes in the middle of a body gets no answer, and the
                    // connection ends.
                    skip = 0;
                    open = false;
                    break;
                }
                buffer.append(piece, static_cast<std::size_t>(n));
            }
            buffer.erase(0, std::min(skip, buffer.size()));
        }
        if (!open) {
            break;
        }
        {
            std::lock_guard lock(mutex);
            // Recorded before answering, so a test sees the request even when a fault drops the
            // connection.
            requests.push_back({request->Method, request->Target, request->Headers});
        }
        // False from Answer ends the loop, and Run then closes the socket.
        open = Answer(fd, *request);
    }
}

std::optional<Fault> TestServer::Impl::TakeFault(const std::string& target) {
    std::lock_guard lock(mutex);
    // The full target, query included, is tried first, then the bare path; an empty queue for the
    // full target falls through to the path's queue.
    auto it = faults.find(target);
    if (it == faults.end() || it->second.empty()) {
        it = faults.find(PathOf(target));
    }
    if (it == faults.end() || it->second.empty()) {
        return std::nullopt;
    }
    // Returns a copy for use outside the lock. With Count 2 the fault serves two requests, then it
    // is popped and the next one in the queue applies.
    Fault fault = it->second.front();
    if (it->second.front().Count > 0 && --it->second.front().Count == 0) {
        it->second.pop_front();
    }
    return fault;
}

bool TestServer::Impl::Answer(int fd, const Request& request) {
    const bool head = request.Method == "HEAD";
    // Only HTTP/1.1 keeps the connection by default; an HTTP/1.0 request or "Connection: close"
    // makes this the last answer.
    bool keepAlive = request.Version == "HTTP/1.1" &&
                     !Text::EqualsIgnoreCase(Text::Trim(request.Header("Connection").value_or("")), "close");
    // The fault is taken even for requests that end in 404 or 405, so those requests use it up
    // too.
    const Fault fault = TakeFault(request.Target).value_or(Fault{});

    // Find what the target names: a registered resource (with or without its query), else a file
    // of the served folder, else nothing.
    std::optional<ServedResource> resource;
    std::optional<std::filesystem::path> folderFile;
    {
        std::lock_guard lock(mutex);
        auto it = resources.find(request.Target);
        if (it == resources.end()) {
            it = resources.find(PathOf(request.Target));
        }
        if (it != resources.end()) {
            // Copied under the lock, so body.Memory points into this copy and later Serve or
            // Remove calls do not touch it.
            resource = it->second;
        } else if (folder) {
            // The folder is searched only when no resource is registered for the target.
            folderFile = ResolveBelow(*folder, PathOf(request.Target));
        }
    }

    BodySource body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Other methods get 405 even when the target exists, with Allow naming the two supported ones.
    if (request.Method != "GET" && !head) {
        resource = TextResource(405, "Method Not Allowed");
        headers.emplace_back("Allow", "GET, HEAD");
    } else if (folderFile) {
        resource.emplace();
        resource->File = *folderFile;
        resource->ContentType = TestServer::ContentTypeFor(*folderFile);
    } else if (!resource) {
        resource = TextResource(404, "Not Found");
    }

    // Files are opened on each request, so changes to them show in the next answer.
    if (!resource->File.empty()) {
        body.Fd = ::open(resource->File.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (body.Fd < 0 || ::fstat(body.Fd, &info) != 0) {
            // A registered file that cannot be opened is answered with 404 from memory.
            resource = TextResource(404, "Not Found");
        } else {
            body.Length = info.st_size;
            if (folderFile) {
                // Folder files carry validators of their own so that downloads of them can resume.
                char tag[64];
                // The tag is the size and the modification time in nanoseconds, both in hex, so 16
                // bytes at mtime 1 s give "10-3b9aca00".
                std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(info.st_size),
                              static_cast<unsigned long long>(info.st_mtim.tv_sec) * 1000000000ULL +
                                  static_cast<unsigned long long>(info.st_mtim.tv_nsec));
                resource->ETag = tag;
                resource->LastModified = HttpDate(info.st_mtim.tv_sec);
            }
        }
    }
    // Covers memory resources and files that failed to open, whose 404 text replaced the resource.
    if (resource->File.empty() || body.Fd < 0) {
        body.Memory = &resource->Body;
        body.Length = static_cast<std::int64_t>(resource->Body.size());
    }
    int status = resource->Status;
    std::int64_t offset = 0;
    std::int64_t length = body.Length;
    if (fault.Status) {
        status = *fault.Status;
        // A forced status sends an empty body, whatever the resource holds.
        length = 0;
    } else if (status == 200) {
        const auto rangeHeader = request.Header("Range");
        const auto ifRange = request.Header("If-Range");
        bool rangeAllowed = rangeHeader && !fault.IgnoreRange;
        if (rangeAllowed && ifRange && !fault.IgnoreIfRange) {
            const bool strongTagMatches =
                resource->ETag && !resource->ETag->starts_with("W/") && *ifRange == *resource->ETag;
            const bool dateMatches = resource->LastModified && *ifRange == *resource->LastModified;
            rangeAllowed = strongTagMatches || dateMatches;
        }
        const auto range = rangeAllowed ? ParseRange(*rangeHeader) : std::nullopt;
        if (range) {
            const std::int64_t total = body.Length;
            std::int64_t first = range->First;
            std::int64_t last = total - 1;
            // For a 1000-byte body, "bytes=-200" gives 800-999, "bytes=100-" gives 100-999, and
            // "bytes=100-5000" is clamped to 100-999.
            if (range->Suffix) {
                first = std::max<std::int64_t>(0, total - *range->Suffix);
            } else if (range->Last) {
                last = std::min(*range->Last, total - 1);
            }
            // "bytes=1000-" on 1000 bytes, or "bytes=-0", cannot be met: 416 with the total length
            // and no body.
            if (first >= total || (range->Suffix && *range->Suffix == 0)) {
                status = 416;
                length = 0;
                headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
            } else {
                status = 206;
                offset = first;
                length = last - first + 1;
                headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                          std::to_string(last) + "/" + std::to_string(total));
            }
        }
    }
    if (fault.SendRange && !fault.Status) {
        const auto [first, last] = *fault.SendRange;
        status = 206;
        // The forced range is clamped into the body for sending, while Content-Range states the
        // given bounds unchanged; 0-99 on a 50-byte body sends bytes 0-49 and announces "bytes
        // 0-99/50".
        offset = std::clamp<std::int64_t>(first, 0, body.Length);
        length = std::clamp<std::int64_t>(last + 1, offset, body.Length) - offset;
        std::erase_if(headers, [](const auto& h) { return h.first == "Content-Range"; });
        headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                                  "/" + std::to_string(body.Length));
    }
    // Forces 206 and sends the fault's text as the only Content-Range, leaving offset and length
    // as computed above.
    if (fault.ContentRange && !fault.Status) {
        status = 206;
        std::erase_if(headers, [](const auto& h) { return h.first == "Content-Range"; });
        headers.emplace_back("Content-Range", *fault.ContentRange);
    }

    // Each of these leaves the client unable to find the answer's end from the head, so the
    // connection cannot carry another request.
    if (fault.NoContentLength || (fault.DeclaredLength && *fault.DeclaredLength != length) ||
        fault.DropAfterBytes) {
        keepAlive = false;
    }
    if (fault.NoContentLength) {
        // the body ends when the connection closes
    } else if (fault.DeclaredLength) {
        headers.emplace_back("Content-Length", std::to_string(*fault.DeclaredLength));
    } else {
        headers.emplace_back("Content-Length", std::to_string(length));
    }
    headers.emplace_back("Content-Type", resource->ContentType);
    headers.emplace_back("Accept-Ranges", "bytes");
    // Every answer carries the time it was sent, as an origin server with a clock must; a
    // resource may fix it to show how clients judge a Last-Modified close to it.
    if (std::none_of(resource->ExtraHeaders.begin(), resource->ExtraHeaders.end(),
                     [](const auto& h) { return Text::EqualsIgnoreCase(h.first, "Date"); })) {
        headers.emplace_back("Date", HttpDate(std::time(nullptr)));
    }
    if (resource->ETag) {
        headers.emplace_back("ETag", *resource->ETag);
    }
    if (resource->LastModified) {
        headers.emplace_back("Last-Modified", *resource->LastModified);
    }
    // Extra headers come last; only Date is left out above when a resource sets it, so any other
    // name given here is sent twice.
    for (const auto& header : resource->ExtraHeaders) {
        headers.push_back(header);
    }
    if (!keepAlive) {
        headers.emplace_back("Connection", "close");
    }

    // The status line always says HTTP/1.1, whatever version the client used.
    std::string text = "HTTP/1.1 " + std::to_string(status) + " ";
    // Statuses with no standard phrase get "Status", so the status line stays well formed.
    const auto reason = StandardReasonPhrase(status);
    text += reason.empty() ? "Status" : reason;
    text += "\r\n";
    for (const auto& [name, value] : headers) {
        text += name + ": " + value + "\r\n";
    }
    text += "\r\n";
    // Runs after the answer is built but before any byte is sent, so a test can act while the
    // client waits for the head.
    if (fault.BeforeHead) {
        fault.BeforeHead();
    }
    // A failed send means the client is gone, and false closes the connection.
    if (!SendAll(fd, text.data(), text.size())) {
        return false;
    }
    if (head) {
        // HEAD gets the full head, Content-Length included, but no body.
        return keepAlive;
    }
    // A stop during the stall ends the connection with the body unsent.
    if (fault.StallBeforeBody && !Wait(*fault.StallBeforeBody)) {
        return false;
    }
    if (!SendBody(fd, body, offset, length, fault)) {
        return false;
    }
    if (fault.FillerBytes) {
        // Only the close can end such an answer.
        SendFiller(fd, fault);
        // The filler comes after any real body bytes, and the connection always closes afterwards.
        return false;
    }
    return keepAlive;
}

void TestServer::Impl::SendFiller(int fd, const Fault& fault) {
    // Filler goes out in PieceSize chunks up to FillerBytes, with a pause before each chunk when
    // throttled; a failed send or a stop ends it.
    const std::string filler(PieceSize, 'x');
    for (std::int64_t sent = 0; sent < *fault.FillerBytes;) {
        if (fault.Throttle && !Wait(*fault.Throttle)) {
            return;
        }
        const auto chunk =
            std::min<std::int64_t>(static_cast<std::int64_t>(filler.size()), *fault.FillerBytes - sent);
        if (!SendAll(fd, filler.data(), static_cast<std::size_t>(chunk))) {
            return;
        }
        sent += chunk;
    }
}

bool TestServer::Impl::SendBody(int fd, const BodySource& body, std::int64_t offset, std::int64_t length,
                                const Fault& fault) {
    // A stall needs both its byte offset and its duration.
    const bool stallPending = fault.StallAfterBytes && fault.StallFor;
    // sendfile only when no fault needs to see each piece go out.
    const bool byteControl = fault.DropAfterBytes || stallPending || fault.Throttle;
    // Only file bodies need a read buffer; memory bodies are sent straight from the string.
    std::vector<char> buffer(body.Fd >= 0 ? PieceSize : 0);
    bool stalled = false;
    std::int64_t sent = 0;
    while (true) {
        // Checked before the length test, so DropAfter(100) on a 100-byte body still returns false
        // once all 100 bytes are out.
        if (fault.DropAfterBytes && sent >= *fault.DropAfterBytes) {
            return false;
        }
        // The stall happens once, when sent first reaches StallAfterBytes; a stall at 0 delays the
        // body's first byte.
        if (stallPending && !stalled && sent >= *fault.StallAfterBytes) {
            stalled = true;
            if (!Wait(*fault.StallFor)) {
                return false;
            }
        }
        if (sent >= length) {
            return true;
        }
        std::int64_t chunk = length - sent;
        // Throttling pauses between pieces, not before the first one.
        if (fault.Throttle && sent > 0 && !Wait(*fault.Throttle)) {
            return false;
        }
        // Pieces are capped only when something must act between them; an unthrottled memory body
        // goes out in one SendAll up to the next drop or stall point.
        if (fault.Throttle || (body.Fd >= 0 && byteControl)) {
            chunk = std::min<std::int64_t>(chunk, PieceSize);
        }
        if (fault.DropAfterBytes) {
            // With DropAfter(1000) and 600 bytes sent, at most 400 more go out before the check at
            // the loop's top ends the body.
            chunk = std::min(chunk, *fault.DropAfterBytes - sent);
        }
        if (stallPending && !stalled) {
            chunk = std::min(chunk, *fault.StallAfterBytes - sent);
        }
        if (body.Memory != nullptr) {
            if (!SendAll(fd, body.Memory->data() + offset + sent, static_cast<std::size_t>(chunk))) {
                return false;
            }
        } else if (!byteControl) {
            // sendfile with a position pointer leaves the file's own offset alone and may send
            // less than asked; the loop sends the rest.
            off_t position = offset + sent;
            const ssize_t n = ::sendfile(fd, body.Fd, &position, static_cast<std::size_t>(chunk));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false; // an error, or the file shrank under us
            }
            chunk = n;
        } else {
            // pread may return fewer bytes than asked, and only those are counted.
            const ssize_t n = ::pread(body.Fd, buffer.data(), static_cast<std::size_t>(chunk), offset + sent);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0 || !SendAll(fd, buffer.data(), static_cast<std::size_t>(n))) {
                return false;
            }
            chunk = n;
        }
        sent += chunk;
    }
}

// TLS in front of the plain port: each connection is decrypted and relayed, byte for byte, over a
// plain connection of its own to this server's plain port, so every resource, fault and record
// works over TLS unchanged.
namespace {

// Lets unique_ptr call the matching OpenSSL free function for each type.
template <class T, void (*Free)(T*)> struct OpenSslDeleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using CertificatePtr = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO, BIO_free_all>>;
using ContextPtr = std::unique_ptr<SSL_CTX, OpenSslDeleter<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, OpenSslDeleter<SSL, SSL_free>>;

[[noreturn]] void ThrowOpenSsl(const char* what) {
    char reason[256] = "unknown";
    // Reports the earliest error on the queue, then clears the rest, so the next call starts with
    // an empty queue.
    if (const unsigned long code = ERR_get_error(); code != 0) {
        ERR_error_string_n(code, reason, sizeof reason);
    }
    ERR_clear_error();
    throw std::runtime_error(std::string("TestServer: ") + what + ": " + reason);
}

// Both helpers throw with OpenSSL's reason; Check treats any result other than 1 as a failure.
template <class P> P Checked(P pointer, const char* what) {
    if (!pointer) {
        ThrowOpenSsl(what);
    }
    return pointer;
}

void Check(int result, const char* what) {
    if (result != 1) {
        ThrowOpenSsl(what);
    }
}

std::string PemOf(const std::function<int(BIO*)>& write) {
    BioPtr bio(Checked(BIO_new(BIO_s_mem()), "BIO_new"));
    Check(write(bio.get()), "PEM_write");
    char* data = nullptr;
    // The memory BIO owns data, and the string copies it before the BIO is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

void AddExtension(X509* certificate, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both subject and issuer, as for a self-signed one.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, OpenSslDeleter<X509_EXTENSION, X509_EXTENSION_free>> extension(
        Checked(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()), "X509V3_EXT_conf_nid"));
    Check(X509_add_ext(certificate, extension.get(), -1), "X509_add_ext");
}

} // namespace

TlsIdentity TlsIdentity::SelfSigned(const std::string& subjectAltName) {
    KeyPtr key(Checked(EVP_EC_gen("P-256"), "EVP_EC_gen"));
    CertificatePtr certificate(Checked(X509_new(), "X509_new"));
    Check(X509_set_version(certificate.get(), X509_VERSION_3), "X509_set_version");
    std::uint64_t serial = 0;
    Check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial), "RAND_bytes");
    // The shift keeps the random serial below 2^63.
    Check(ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()), serial >> 1), "serial");
    Checked(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600), "notBefore");
    Checked(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600), "notAfter");
    Check(X509_set_pubkey(certificate.get(), key.get()), "X509_set_pubkey");
    X509_NAME* name = X509_get_subject_name(certificate.get());
    Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("Tarnwick test server"), -1, -1,
                                     0),
          "X509_NAME_add_entry_by_txt");
    Check(X509_set_issuer_name(certificate.get(), name), "X509_set_issuer_name");
    AddExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(certificate.get(), NID_subject_alt_name, subjectAltName);
    // X509_sign returns the signature's size, so only a result of zero or less means failure, a
    // case Check would not fit.
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) {
        ThrowOpenSsl("X509_sign");
    }
    TlsIdentity identity;
    identity.CertificatePem = PemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); });
    identity.PrivateKeyPem = PemOf([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return identity;
}

struct TestServer::TlsEndpoint {
    ContextPtr context;
    std::uint16_t backendPort = 0;
    std::mutex mutex;
    // Last, so that it stops first: its threads use everything above.
    std::optional<Listener> listener;

    // Reads the PEM identity back into OpenSSL objects and checks that the key matches the
    // certificate before listening on a port the system chooses.
    TlsEndpoint(const TlsIdentity& identity, std::uint16_t backend) : backendPort(backend) {
        // A client that hangs up mid-answer must end one relay, never the test program.
        Process::IgnoreBrokenPipe();
        context.reset(Checked(SSL_CTX_new(TLS_server_method()), "SSL_CTX_new"));
        const auto read = [](const std::string& pem) {
            return BioPtr(
                Checked(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), "BIO_new_mem_buf"));
        };
        const CertificatePtr certificate(
            Checked(PEM_read_bio_X509(read(identity.CertificatePem).get(), nullptr, nullptr, nullptr),
                    "certificate"));
        const KeyPtr key(Checked(
            PEM_read_bio_PrivateKey(read(identity.PrivateKeyPem).get(), nullptr, nullptr, nullptr), "key"));
        Check(SSL_CTX_use_certificate(context.get(), certificate.get()), "SSL_CTX_use_certificate");
        Check(SSL_CTX_use_PrivateKey(context.get(), key.get()), "SSL_CTX_use_PrivateKey");
        Check(SSL_CTX_check_private_key(context.get()), "SSL_CTX_check_private_key");

        listener.emplace(0, mutex, [this](Listener::Connection& connection) {
            RelayBytes(connection);
            // Clears the error queue this relay left on its thread.
            ERR_clear_error();
        });
    }

    // Ends when either side closes, a side fails, or the endpoint stops. A client that refuses the
    // certificate ends it in the handshake, before the plain port is ever reached.
    void RelayBytes(Listener::Connection& relay) {
        const int client = relay.Fds[0];
        const SslPtr ssl(SSL_new(context.get()));
        // A failed handshake simply ends the relay; Run then closes the client socket.
        if (!ssl || SSL_set_fd(ssl.get(), client) != 1 || SSL_accept(ssl.get()) != 1) {
            return;
        }
        const int backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        {
            std::lock_guard lock(mutex);
            // The backend socket is stored under the mutex before use, so a stop can shut it down;
            // when stopping has begun, Run closes it without a connect.
            relay.Fds[1] = backend;
            if (backend < 0 || listener->Stopping()) {
                return;
            }
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(backendPort);
        // A blocking connect to the plain port; if it is refused, the relay ends.
        if (::connect(backend, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            return;
        }
        char piece[16 * 1024];
        pollfd fds[3] = {{client, POLLIN, 0}, {backend, POLLIN, 0}, {listener->WakeFd(), POLLIN, 0}};
        while (true) {
            // Bytes OpenSSL has already taken off the socket do not wake poll.
            const bool pending = SSL_pending(ssl.get()) > 0;
            if (::poll(fds, 3, pending ? 0 : -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[2].revents != 0) {
                return;
            }
            if (pending || fds[0].revents != 0) {
                // One SSL_read per pass; while data is still pending, the zero-timeout poll
                // returns at once and the loop reads again.
                const int n = SSL_read(ssl.get(), piece, sizeof piece);
                if (n <= 0 || !SendAll(backend, piece, static_cast<std::size_t>(n))) {
                    return;
                }
            }
            if (fds[1].revents != 0) {
                const ssize_t n = ::recv(backend, piece, sizeof piece, 0);
                if (n < 0 && errno == EINTR) {
                    // This also skips the client side for this pass, but poll runs again, so its
                    // readiness is seen next time.
                    continue;
                }
                if (n <= 0) {
                    // The plain answer ended with its connection: end the TLS one cleanly, so that
                    // a body framed by the close reads as complete.
                    SSL_shutdown(ssl.get());
                    return;
                }
                // Without partial-write mode, SSL_write succeeds only after writing all n bytes.
                if (SSL_write(ssl.get(), piece, static_cast<int>(n)) <= 0) {
                    return;
                }
            }
        }
    }
};

// Port 0 lets the system choose a free port.
TestServer::TestServer() : TestServer(0) {}

TestServer::TestServer(std::uint16_t port) : impl_(std::make_unique<Impl>(port)) {}

TestServer::~TestServer() = default;

std::uint16_t TestServer::Port() const {
    return impl_->listener->Port();
}

std::string TestServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(impl_->listener->Port());
}

std::string TestServer::Url(const std::string& path) const {
    return BaseUrl() + path;
}

// Replaces any resource already at path; the next request that looks it up gets the new one.
void TestServer::Serve(const std::string& path, ServedResource resource) {
    std::lock_guard lock(impl_->mutex);
    impl_->resources[path] = std::move(resource);
}

void TestServer::ServeText(const std::string& path, std::string text, int status, std::string contentType) {
    ServedResource resource;
    resource.Body = std::move(text);
    resource.Status = status;
    resource.ContentType = std::move(contentType);
    Serve(path, std::move(resource));
}

void TestServer::Remove(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    impl_->resources.erase(path);
}

// Matches the extension without regard to case, so "A.PNG" gives image/png; an unknown or missing
// extension gives application/octet-stream.
std::string TestServer::ContentTypeFor(const std::filesystem::path& file) {
    static const std::map<std::string, std::string> types = {
        {".json", "application/json"},
        {".md", "text/markdown; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},
        {".png", "image/png"},
        {".webp", "image/webp"},
        {".zip", "application/zip"},
    };
    const auto it = types.find(Text::ToLowerAscii(file.extension().string()));
    return it == types.end() ? "application/octet-stream" : it->second;
}

// Registered resources take precedence over the folder, and a later call replaces the root.
void TestServer::ServeFolder(const std::filesystem::path& root) {
    std::lock_guard lock(impl_->mutex);
    impl_->folder = root;
}

void TestServer::AddFault(const std::string& path, Fault fault) {
    std::lock_guard lock(impl_->mutex);
    // Faults queue per path and are used in the order added, each for its Count requests.
    impl_->faults[path].push_back(std::move(fault));
}

void TestServer::ClearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.clear();
}

std::vector<RecordedRequest> TestServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::vector<RecordedRequest> TestServer::RequestsFor(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> matching;
    for (const auto& request : impl_->requests) {
        // Matches the full target or its path without the query, so "/a" also finds "/a?x=1".
        if (request.Target == path || PathOf(request.Target) == path) {
            matching.push_back(request);
        }
    }
    return matching;
}

void TestServer::ClearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

void TestServer::StartTls(const TlsIdentity& identity) {
    // A second call throws logic_error, so a server has at most one TLS endpoint.
    if (tls_) {
        throw std::logic_error("TestServer: TLS was started already");
    }
    // The endpoint keeps the plain port, so each relay connects back to this server.
    tls_ = std::make_unique<TlsEndpoint>(identity, impl_->listener->Port());
}

std::uint16_t TestServer::SecurePort() const {
    if (!tls_) {
        throw std::logic_error("TestServer: TLS was not started");
    }
    return tls_->listener->Port();
}

std::string TestServer::SecureBaseUrl() const {
    return "https://127.0.0.1:" + std::to_string(SecurePort());
}

std::string TestServer::SecureUrl(const std::string& path) const {
    return SecureBaseUrl() + path;
}

} // namespace twk::test
