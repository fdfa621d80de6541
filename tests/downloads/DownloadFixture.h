#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "downloads/ResumableDownload.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TestServer.h"
#include "support/TextFile.h"

namespace twk::test {

// Bytes that differ at every offset, so a resume at the wrong place shows in the result.
inline std::string Payload(std::size_t size, unsigned seed = 7) {
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (auto& b : bytes) {
        b = static_cast<char>(random());
    }
    return bytes;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A download of one address from the local server into a fresh folder, with short pauses and
// stall limit so that fault paths run in milliseconds.
class DownloadTest : public ::testing::Test {
protected:
    TestServer server;
    TempDir temp;
    LogCapture log;
    HttpClient client;
    std::string path = "/files/patch.zip";
    std::string url = server.Url(path);
    std::filesystem::path folder = temp.Path();
    std::filesystem::path destination = temp.Path() / "out.zip";
    std::filesystem::path part = ResumableDownload::PartPath(folder, url);
    std::filesystem::path validator = ResumableDownload::ValidatorPath(part);
    std::filesystem::path lock = ResumableDownload::LockPath(part);
    std::vector<DownloadProgress> reports;
    std::vector<std::int32_t> pausesAskedFor;
    ResumableDownloadOptions options = QuickOptions();

    ResumableDownloadOptions QuickOptions() {
        ResumableDownloadOptions o;
        o.RetryDelay = [this](std::int32_t failures) {
            pausesAskedFor.push_back(failures);
            return std::chrono::milliseconds(1);
        };
        o.StallTimeout = std::chrono::milliseconds(500);
        return o;
    }

    void Serve(const std::string& body, std::optional<std::string> etag = "\"v1\"",
               std::optional<std::string> lastModified = std::nullopt) {
        ServedResource resource;
        resource.Body = body;
        resource.ETag = std::move(etag);
        resource.LastModified = std::move(lastModified);
        server.Serve(path, std::move(resource));
    }

    // The next case of a table starts afresh: no faults or requests left on the server, no log
    // lines and no file from the case before.
    void NextCase() {
        server.ClearFaults();
        server.ClearRequests();
        log.Clear();
        std::filesystem::remove(destination);
    }

    // A part file left by an earlier download, with the validator it came with.
    void LeavePart(const std::string& bytes, std::optional<std::string> validatorText = "\"v1\"") {
        TextFile::WriteAll(part, bytes);
        if (validatorText) {
            TextFile::WriteAll(validator, *validatorText);
        }
    }

    // Runs the download; every report is kept, and also shown to `observe` when given.
    void Run(std::stop_token stop = {}, const DownloadProgressSink& observe = {}) {
        ResumableDownload::DownloadResumableAsync(
            client, url, folder, destination,
            [&](const DownloadProgress& p) {
                reports.push_back(p);
                if (observe) {
                    observe(p);
                }
            },
            options, stop);
    }

    // Runs the download expecting it to fail with this kind; the failure, or none after a test failure.
    template <class E> std::optional<E> RunFailing(std::stop_token stop = {}) {
        try {
            Run(stop);
        } catch (const E& failure) {
            return failure;
        }
        ADD_FAILURE() << "the download did not fail";
        return std::nullopt;
    }

    std::vector<std::string> Warnings() const { return log.Messages(Log::Level::Warning); }
    std::vector<RecordedRequest> Requests() const { return server.RequestsFor(path); }

    // The reasons of the retry lines, in order.
    std::vector<std::string> RetryReasons() const {
        std::vector<std::string> reasons;
        for (const auto& w : Warnings()) {
            const auto open = w.find(" bytes (");
            const auto close = w.rfind("); retrying in ");
            if (w.starts_with("Download of ") && open != std::string::npos && close != std::string::npos) {
                reasons.push_back(w.substr(open + 8, close - open - 8));
            }
        }
        return reasons;
    }
};

} // namespace twk::test
