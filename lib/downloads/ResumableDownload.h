#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "downloads/DownloadProgress.h"
#include "downloads/ResumableDownloadOptions.h"
#include "support/Exceptions.h"
#include "support/Http.h"

namespace twk {

class FileLock;

// Downloads one address into one file so that an interrupted download continues where it
// stopped, in this process or a later one, and never from bytes of another version of the file.
//
// In the part folder, named after the SHA-256 of the address:
//   twk-dl-<24 hex>.part            the body bytes so far, from byte 0 of the server's file
//   twk-dl-<24 hex>.part.validator  the strong ETag or Last-Modified those bytes came with
//   twk-dl-<24 hex>.part.lock       held with an exclusive lock for the whole download
// The rest is asked for with a Range request conditional on the validator (If-Range), so a changed
// server copy answers with the whole new file.
class ResumableDownload {
public:
    using TransientDownloadException = twk::TransientDownloadException;

    // One body read, one file write, one progress report at most every this many bytes.
    static constexpr std::size_t BufferSize = 81920;
    // How long, in seconds, an answer must have been sent after its Last-Modified date for that
    // date to tell two copies apart.
    static constexpr std::int64_t StrongDateMargin = 60;

    // Passes reports on to the caller's sink and remembers the latest known total, which the
    // report made before a pause repeats.
    class TotalTracker {
    public:
        explicit TotalTracker(DownloadProgressSink inner) : inner_(std::move(inner)) {}
        void Report(const DownloadProgress& progress);
        std::optional<std::int64_t> LastTotal() const { return lastTotal_; }

    private:
        DownloadProgressSink inner_;
        std::optional<std::int64_t> lastTotal_;
    };

    // Returns when the destination (replaced if it exists) holds the whole file. Transient
    // failures are retried with growing pauses until MaxAttempts fail in a row without progress.
    // Raises DownloadInProgressException at once when another download of the address holds the
    // lock, DownloadDiskFullException when the disk is full, HttpRequestException for a final
    // status, OperationCanceledException when stop is requested (the part file stays).
    static void DownloadResumableAsync(const HttpClient& client, const std::string& url,
                                       const std::filesystem::path& partFolder,
                                       const std::filesystem::path& destination,
                                       const DownloadProgressSink& progress = {},
                                       const std::optional<ResumableDownloadOptions>& options = std::nullopt,
                                       std::stop_token stop = {});

    static std::filesystem::path PartPath(const std::filesystem::path& partFolder, const std::string& url);
    static std::filesystem::path ValidatorPath(const std::filesystem::path& partPath);
    static std::filesystem::path LockPath(const std::filesystem::path& partPath);

    // A file's length, 0 when there is no such file.
    static std::int64_t LengthOf(const std::filesystem::path& path);
    // Whether a new attempt may cure the failure; nothing is transient once stop was requested.
    static bool IsTransient(const std::exception& failure, const std::stop_token& stop);
    static bool IsDiskFull(const std::exception& failure);
    static bool IsSharingViolation(const std::exception& failure);
    // The strong ETag as sent, else Last-Modified in RFC 1123 form when the Date of the answer is
    // at least StrongDateMargin later, else none. Weak tags never.
    static std::optional<std::string> ValidatorOf(const HttpResponse& response);
    // The If-Range value for a stored validator: a strong entity tag as it stands, a date in RFC
    // 1123 form; none for an empty or unreadable text.
    static std::optional<std::string> ParseIfRange(std::string_view validator);
    // Deletes the part and validator files; missing files are fine.
    static void Discard(const std::filesystem::path& partPath, const std::filesystem::path& validatorPath);

private:
    static FileLock TakeOwnership(const std::filesystem::path& lockPath, const std::string& url);
    static std::optional<std::int64_t> AttemptAsync(const HttpClient& client, const std::string& url,
                                                    const std::filesystem::path& partPath,
                                                    const std::filesystem::path& validatorPath,
                                                    const ResumableDownloadOptions& options,
                                                    TotalTracker& tracker, std::stop_token stop);
};

} // namespace twk
