#include "downloads/ResumableDownload.h"

#include <cerrno>
#include <charconv>

#include "files/FileRetry.h"
#include "platform/FileHandle.h"
#include "platform/FileLock.h"
#include "support/Log.h"
#include "support/Sha256.h"
#include "support/Text.h"
#include "support/TextFile.h"
#include "support/Wait.h"

namespace twk {

namespace fs = std::filesystem;

namespace {

struct ContentRange {
    std::optional<std::int64_t> First;    // none for "bytes */<complete>"
    std::optional<std::int64_t> Complete; // none for "/*"
};

std::optional<std::int64_t> ParseCount(std::string_view text) {
    text = Text::Trim(text);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// "bytes 1000-1999/2000", "bytes */2000", "bytes 0-99/*".
std::optional<ContentRange> ParseContentRange(std::string_view text) {
    text = Text::Trim(text);
    if (!Text::StartsWithIgnoreCase(text, "bytes ")) {
        return std::nullopt;
    }
    text = Text::Trim(text.substr(6));
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto range = Text::Trim(text.substr(0, slash));
    const auto complete = Text::Trim(text.substr(slash + 1));
    ContentRange result;
    if (complete != "*") {
        result.Complete = ParseCount(complete);
        if (!result.Complete) {
            return std::nullopt;
        }
    }
    if (range != "*") {
        const auto dash = range.find('-');
        if (dash == std::string_view::npos || !ParseCount(range.substr(dash + 1))) {
            return std::nullopt;
        }
        result.First = ParseCount(range.substr(0, dash));
        if (!result.First) {
            return std::nullopt;
        }
    }
    return result;
}

bool IsStrongEntityTag(std::string_view tag) {
    if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"') {
        return false;
    }
    for (const char c : tag.substr(1, tag.size() - 2)) {
        if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

int ErrorCodeOf(const std::exception& failure) {
    const auto* io = dynamic_cast<const IOException*>(&failure);
    return io != nullptr ? io->ErrorCode() : 0;
}

std::string StallMessage(std::chrono::milliseconds stallTimeout) {
    return "No data for " + Text::FormatNumber(std::chrono::duration<double>(stallTimeout).count(), 0) +
           " seconds";
}

// Moves the finished part file over the destination. A destination on another file system (a
// caller's choice) is copied and the part deleted, as a plain rename cannot cross.
void MoveIntoPlace(const fs::path& partPath, const fs::path& destination) {
    std::error_code ec;
    fs::rename(partPath, destination, ec);
    if (ec == std::errc::cross_device_link) {
        ec.clear();
        fs::copy_file(partPath, destination, fs::copy_options::overwrite_existing, ec);
        if (!ec) {
            fs::remove(partPath, ec);
        }
    }
    if (ec) {
        ThrowIOError(ec.value(), DescribeIOError(ec.value(), partPath.string()));
    }
}

// Writes the body of one response into the part file and reports progress: once at the start,
// then whenever another BufferSize bytes are in, and at the end. Bytes go straight to the file as
// they arrive (curl reads into one reused buffer of BufferSize bytes), so a process killed
// mid-download leaves every byte it was given for the next one to resume from.
class CopyWithStallTimeout {
public:
    CopyWithStallTimeout(FileHandle part, std::int64_t start, std::optional<std::int64_t> expected,
                         ResumableDownload::TotalTracker& tracker)
        : part_(std::move(part)), count_(start), lastReported_(start), expected_(expected),
          tracker_(tracker) {
        Report();
    }

    void Append(std::string_view piece) {
        part_.Write(piece);
        count_ += static_cast<std::int64_t>(piece.size());
        if (count_ - lastReported_ >= static_cast<std::int64_t>(ResumableDownload::BufferSize)) {
            Report();
        }
    }

    void Finish() {
        part_.Close();
        Report();
    }

private:
    void Report() {
        lastReported_ = count_;
        tracker_.Report(DownloadProgress{count_, expected_, std::nullopt, 0});
    }

    FileHandle part_;
    std::int64_t count_;
    std::int64_t lastReported_;
    std::optional<std::int64_t> expected_;
    ResumableDownload::TotalTracker& tracker_;
};

} // namespace

void ResumableDownload::TotalTracker::Report(const DownloadProgress& progress) {
    if (progress.TotalBytes) {
        lastTotal_ = progress.TotalBytes;
    }
    if (inner_) {
        inner_(progress);
    }
}

fs::path ResumableDownload::PartPath(const fs::path& partFolder, const std::string& url) {
    const auto digest = Sha256::Of(url);
    return partFolder / ("twk-dl-" + Sha256::Hex(std::span(digest).first(12)) + ".part");
}

fs::path ResumableDownload::ValidatorPath(const fs::path& partPath) {
    return fs::path(partPath) += ".validator";
}

fs::path ResumableDownload::LockPath(const fs::path& partPath) {
    return fs::path(partPath) += ".lock";
}

std::int64_t ResumableDownload::LengthOf(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

bool ResumableDownload::IsDiskFull(const std::exception& failure) {
    const int code = ErrorCodeOf(failure);
    return dynamic_cast<const IOException*>(&failure) != nullptr && (code == ENOSPC || code == EDQUOT);
}

bool ResumableDownload::IsSharingViolation(const std::exception& failure) {
    return FileLock::IsHeldElsewhere(failure);
}

bool ResumableDownload::IsTransient(const std::exception& failure, const std::stop_token& stop) {
    if (stop.stop_requested()) {
        return false;
    }
    if (dynamic_cast<const TransientDownloadException*>(&failure) != nullptr) {
        return true;
    }
    if (const auto* http = dynamic_cast<const HttpRequestException*>(&failure)) {
        if (!http->StatusCode()) {
            return true;
        }
        const int status = *http->StatusCode();
        return status >= 500 || status == 408 || status == 429;
    }
    if (dynamic_cast<const OperationCanceledException*>(&failure) != nullptr) {
        return true;
    }
    if (dynamic_cast<const IOException*>(&failure) != nullptr) {
        return !IsDiskFull(failure);
    }
    return false;
}

std::optional<std::string> ResumableDownload::ValidatorOf(const HttpResponse& response) {
    if (const auto etag = response.Header("ETag")) {
        const auto tag = Text::Trim(*etag);
        if (IsStrongEntityTag(tag)) {
            return std::string(tag);
        }
    }
    // A date names one copy only if the copy cannot have been replaced again within the same
    // second, so the answer must have left the server after that second had passed. HTTP lets a
    // client take such a date as strong from one second on (RFC 9110, 8.8.2.2), but only where the
    // server's clocks for the two headers are believed to agree, which a download cannot know; the
    // minute is the older caches' margin. Too strict a margin only ever starts a download over,
    // too loose a one could join two copies, so the minute stays.
    const auto lastModified = response.Header("Last-Modified");
    const auto sent = response.Header("Date");
    if (lastModified && sent) {
        const auto modifiedAt = ParseHttpDate(*lastModified);
        const auto sentAt = ParseHttpDate(*sent);
        if (modifiedAt && sentAt && *sentAt - *modifiedAt >= StrongDateMargin) {
            return FormatHttpDate(*modifiedAt);
        }
    }
    return std::nullopt;
}

std::optional<std::string> ResumableDownload::ParseIfRange(std::string_view validator) {
    validator = Text::Trim(validator);
    if (validator.empty()) {
        return std::nullopt;
    }
    if (validator.front() == '"') {
        // The text goes into a request header: a damaged tag must not resume, nor reach the wire.
        return IsStrongEntityTag(validator) ? std::optional<std::string>(validator) : std::nullopt;
    }
    if (const auto seconds = ParseHttpDate(validator)) {
        return FormatHttpDate(*seconds);
    }
    return std::nullopt;
}

void ResumableDownload::Discard(const fs::path& partPath, const fs::path& validatorPath) {
    for (const auto& path : {partPath, validatorPath}) {
        std::error_code ec;
        fs::remove(path, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) {
            ThrowIOError(ec.value(), DescribeIOError(ec.value(), path.string()));
        }
    }
}

FileLock ResumableDownload::TakeOwnership(const fs::path& lockPath, const std::string& url) {
    try {
        auto lock = FileLock::Acquire(lockPath);
        lock.WriteAt(0, std::string_view("\x01", 1));
        return lock;
    } catch (const std::exception& ex) {
        if (IsSharingViolation(ex)) {
            Log::Warning("{Url} is already being downloaded by another launcher", url);
            throw DownloadInProgressException(url + " is already being downloaded by another launcher");
        }
        if (IsDiskFull(ex)) {
            Log::Error(ex, "No space left to start downloading {Url}", url);
            throw DownloadDiskFullException("Not enough disk space in " + lockPath.parent_path().string() +
                                                " to download " + url,
                                            ErrorCodeOf(ex), std::current_exception());
        }
        throw;
    }
}

std::optional<std::int64_t> ResumableDownload::AttemptAsync(const HttpClient& client, const std::string& url,
                                                            const fs::path& partPath,
                                                            const fs::path& validatorPath,
                                                            const ResumableDownloadOptions& options,
                                                            TotalTracker& tracker, std::stop_token stop) {
    std::int64_t resumeFrom = LengthOf(partPath);
    std::optional<std::string> condition;
    if (resumeFrom > 0) {
        std::string stored;
        try {
            stored = TextFile::ReadAll(validatorPath);
        } catch (const FileNotFoundException&) {
        }
        condition = ParseIfRange(stored);
        if (!condition) {
            Log::Information("Discarding {Bytes} bytes of {Url} that cannot be resumed safely", resumeFrom,
                             url);
            Discard(partPath, validatorPath);
            resumeFrom = 0;
        }
    }

    HttpRequest request;
    request.Url = url;
    // The limit between two pieces of the response, the wait for its head included; the engine
    // sets no overall time-out, so a time-out of this request is always a stall.
    request.StallTimeout = options.StallTimeout;
    if (resumeFrom > 0) {
        request.Headers.push_back({"Range", "bytes=" + std::to_string(resumeFrom) + "-"});
        request.Headers.push_back({"If-Range", *condition});
    }

    std::optional<std::int64_t> expected;
    std::optional<CopyWithStallTimeout> copy;
    bool alreadyComplete = false;

    const auto onHeaders = [&](const HttpResponse& response) -> bool {
        // A 206 holds the bytes its Content-Range names, which need not be the ones asked for
        // (from byte 0 when no Range was sent): taken elsewhere they would join into a wrong file.
        std::optional<ContentRange> range;
        if (response.Status == 206) {
            const auto header = response.Header("Content-Range");
            range = header ? ParseContentRange(*header) : std::nullopt;
            if (!range || range->First != resumeFrom) {
                Discard(partPath, validatorPath);
                throw TransientDownloadException("Asked for bytes from " + std::to_string(resumeFrom) +
                                                 ", got " + header.value_or(""));
            }
        }
        if (response.Status == 206 && resumeFrom > 0) {
            // Parts join only when both come from one version of the file: a server or cache that
            // ignores If-Range sends the asked-for range of a changed file all the same.
            if (const auto served = ValidatorOf(response);
                served && served->front() == condition->front() && *served != *condition) {
                Discard(partPath, validatorPath);
                throw TransientDownloadException("Asked for bytes from " + std::to_string(resumeFrom) +
                                                 " of " + *condition + ", got bytes of " + *served);
            }
            expected = range->Complete;
            auto part = FileHandle::Open(partPath, FileHandle::Mode::Append);
            if (const auto length = part.Length(); length != resumeFrom) {
                part.Close();
                throw TransientDownloadException("Partial changed from " + std::to_string(resumeFrom) +
                                                 " to " + std::to_string(length) +
                                                 " bytes during the request");
            }
            Log::Information("Resuming {Url} at {Bytes} of {Total} bytes", url, resumeFrom, expected);
            copy.emplace(std::move(part), resumeFrom, expected, tracker);
            return true;
        }
        if (response.Status == 416 && resumeFrom > 0) {
            const auto header = response.Header("Content-Range");
            const auto unsatisfiable = header ? ParseContentRange(*header) : std::nullopt;
            const auto complete = unsatisfiable ? unsatisfiable->Complete : std::nullopt;
            if (complete == resumeFrom) {
                alreadyComplete = true;
                return false;
            }
            Discard(partPath, validatorPath);
            throw TransientDownloadException(
                "Range from " + std::to_string(resumeFrom) + " not satisfiable, file is " +
                (complete ? std::to_string(*complete) : std::string("of unknown size")));
        }
        HttpClient::EnsureSuccessStatusCode(response);
        if (resumeFrom > 0) {
            Log::Information("{Url} changed on the server since the partial download; starting over", url);
        }
        // The first bytes of a file sent as a range: the file is done only at its complete length.
        expected = range ? range->Complete : response.ContentLength();
        resumeFrom = 0;
        std::error_code ignored;
        fs::remove(validatorPath, ignored);
        auto part = FileHandle::Open(partPath, FileHandle::Mode::CreateTruncate);
        // The validator goes first: a part file must never hold bytes of an unknown version.
        if (const auto validator = ValidatorOf(response)) {
            TextFile::WriteAll(validatorPath, *validator);
        }
        copy.emplace(std::move(part), 0, expected, tracker);
        return true;
    };
    const auto onBody = [&](std::string_view piece) -> bool {
        copy->Append(piece);
        return true;
    };

    try {
        client.Stream(request, onHeaders, onBody, stop);
    } catch (const HttpRequestException& ex) {
        if (ex.TimedOut() && !ex.StatusCode() && !stop.stop_requested()) {
            throw TransientDownloadException(StallMessage(options.StallTimeout));
        }
        throw;
    }
    if (alreadyComplete) {
        return resumeFrom;
    }
    if (!copy) {
        throw TransientDownloadException("The response ended before its head was read");
    }
    copy->Finish();
    return expected;
}

void ResumableDownload::DownloadResumableAsync(const HttpClient& client, const std::string& url,
                                               const fs::path& partFolder, const fs::path& destination,
                                               const DownloadProgressSink& progress,
                                               const std::optional<ResumableDownloadOptions>& options,
                                               std::stop_token stop) {
    const ResumableDownloadOptions settings = options.value_or(ResumableDownloadOptions{});
    const auto partPath = PartPath(partFolder, url);
    const auto validatorPath = ValidatorPath(partPath);
    const auto lockPath = LockPath(partPath);
    std::int32_t failures = 0;
    TotalTracker tracker(progress);

    // Held until this function returns, in every outcome; the file itself stays.
    FileLock lock = TakeOwnership(lockPath, url);

    std::int64_t length = 0;
    while (true) {
        const std::int64_t before = LengthOf(partPath);
        std::chrono::milliseconds pause{0};
        try {
            const auto expected = AttemptAsync(client, url, partPath, validatorPath, settings, tracker, stop);
            length = LengthOf(partPath);
            if (expected && length != *expected) {
                Discard(partPath, validatorPath);
                throw TransientDownloadException("Received " + std::to_string(length) + " bytes of a " +
                                                 std::to_string(*expected) + "-byte file");
            }
            break;
        } catch (const std::exception& ex) {
            if (IsTransient(ex, stop)) {
                const std::int64_t after = LengthOf(partPath);
                failures = after > before ? 1 : failures + 1;
                if (failures >= settings.MaxAttempts) {
                    Log::Error(ex, "Giving up on {Url} after {Failures} attempts in a row without progress",
                               url, failures);
                    throw;
                }
                pause = settings.RetryDelay ? settings.RetryDelay(failures)
                                            : ResumableDownloadOptions::DefaultRetryDelay(failures);
                Log::Warning("Download of {Url} interrupted at {Bytes} bytes ({Reason}); retrying in {Delay}",
                             url, after, ex.what(), Text::FormatTimeSpan(pause));
                if (progress) {
                    progress(DownloadProgress{after, tracker.LastTotal(), pause, failures});
                }
            } else if (IsDiskFull(ex)) {
                Log::Error(ex, "No space left for {Url} in {Directory} after {Bytes} bytes", url, partFolder,
                           LengthOf(partPath));
                throw DownloadDiskFullException("Not enough disk space in " + partFolder.string() +
                                                    " to download " + url,
                                                ErrorCodeOf(ex), std::current_exception());
            } else {
                throw;
            }
        }
        Wait::For(pause, stop);
    }

    if (stop.stop_requested()) {
        throw OperationCanceledException();
    }
    FileRetry::Execute([&] { MoveIntoPlace(partPath, destination); },
                       [&](int attempt, const std::exception& failure) {
                           Log::Warning("Moving {Part} into place failed ({Reason}), retry {Attempt}",
                                        partPath, failure.what(), attempt);
                       });
    // The file is in place: a validator left behind is harmless (a fresh start deletes it).
    std::error_code ignored;
    fs::remove(validatorPath, ignored);
    Log::Information("Downloaded {Url} ({Bytes} bytes)", url, length);
}

} // namespace twk
