/*
 * Checks that both ways of reaching a server, a whole-body request and a single-attempt resumable
 * download, accept a TLS peer only when the client trusts its certificate and the certificate
 * names the host, and never follow an https redirect to plain http. Each helper turns an exchange
 * into an optional body: the body on success, none when refused before any answer. A table of
 * cases runs both helpers per client and URL. Afterwards the request logs on the three servers
 * show which exchanges got past the handshake.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "downloads/ResumableDownload.h"
#include "support/Exceptions.h"
#include "support/Http.h"
#include "support/TempDir.h"
#include "support/TestServer.h"

using namespace twk;
using namespace twk::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Builds a 302 answer with no body whose Location header points the client elsewhere; used to test
// which redirects are followed.
ServedResource RedirectTo(const std::string& location) {
    ServedResource resource;
    resource.Status = 302;
    resource.ExtraHeaders = {{"Location", location}};
    return resource;
}

// What a client got: the body, or none when the exchange was refused before any answer.
std::optional<std::string> SendOutcome(const HttpClient& client, const std::string& url) {
    HttpRequest request;
    request.Url = url;
    // A refused handshake should fail quickly; the timeout keeps a hanging exchange from stalling
    // the suite.
    request.Timeout = 20s;
    try {
        const auto response = client.Send(request);
        EXPECT_EQ(response.Status, 200);
        return response.Body;
    } catch (const HttpRequestException& failure) {
        // A refusal must carry no HTTP status; a status would mean the server answered, so the
        // connection was not refused at the TLS layer.
        EXPECT_EQ(failure.StatusCode(), std::nullopt) << failure.what();
        return std::nullopt;
    }
}

std::optional<std::string> DownloadOutcome(const HttpClient& client, const std::string& url,
                                           const fs::path& folder) {
    ResumableDownloadOptions options;
    // One attempt keeps a refusal from being retried, so each case reaches a server at most once
    // per way and the request counts below stay exact.
    options.MaxAttempts = 1;
    const auto destination = folder / "out.bin";
    try {
        ResumableDownload::DownloadResumableAsync(client, url, folder, destination, {}, options);
        return ReadFile(destination);
    } catch (const HttpRequestException& failure) {
        EXPECT_EQ(failure.StatusCode(), std::nullopt) << failure.what();
        // A refused download must leave no partial file at the destination.
        EXPECT_FALSE(fs::exists(destination));
        return std::nullopt;
    }
}

// Both ways the programs reach a server, a whole-body request and the download engine, verify the
// peer and the host, and never follow https to plain http.
TEST(Tls, OnlyATrustedCertificateForTheHostIsAcceptedAndHttpsNeverFallsBackToHttp) {
    TempDir temp;
    const auto identity = TlsIdentity::SelfSigned();
    const auto stranger = TlsIdentity::SelfSigned();
    // A certificate naming other.invalid, so a client that trusts it still has a host mismatch
    // when it dials the test server.
    const auto otherHost = TlsIdentity::SelfSigned("DNS:other.invalid");
    const HttpClient trusting(temp.Write("trusted.pem", identity.CertificatePem));
    const HttpClient trustingAStranger(temp.Write("stranger.pem", stranger.CertificatePem));
    const HttpClient trustingOtherHost(temp.Write("other-host.pem", otherHost.CertificatePem));
    // No file given: the client relies on the system's trust store, which does not hold the
    // freshly made self-signed certificate.
    const HttpClient systemStore;

    // Plain http only; any request logged here would mean https fell back to http.
    TestServer plain;
    plain.ServeText("/file", "plain bytes");
    TestServer secure;
    secure.StartTls(identity);
    secure.ServeText("/file", "secure bytes");
    secure.Serve("/to-http", RedirectTo(plain.Url("/file")));
    secure.Serve("/to-https", RedirectTo(secure.SecureUrl("/file")));
    TestServer misnamed;
    misnamed.StartTls(otherHost);
    misnamed.ServeText("/file", "misnamed bytes");

    struct Case {
        const char* Name;
        const HttpClient& Client;
        std::string Url;
        std::optional<std::string> Body; // none: refused
    };
    const Case cases[] = {
        {"trusted certificate", trusting, secure.SecureUrl("/file"), "secure bytes"},
        {"certificate unknown to the system's store", systemStore, secure.SecureUrl("/file"), std::nullopt},
        {"another certificate trusted", trustingAStranger, secure.SecureUrl("/file"), std::nullopt},
        {"trusted certificate naming another host", trustingOtherHost, misnamed.SecureUrl("/file"),
         std::nullopt},
        {"https redirected to http", trusting, secure.SecureUrl("/to-http"), std::nullopt},
        {"https redirected to https", trusting, secure.SecureUrl("/to-https"), "secure bytes"},
    };
    // Each case downloads into its own numbered folder, so a file left by one case cannot satisfy
    // or break the existence check of another.
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SendOutcome(c.Client, c.Url), c.Body);
        const auto folder = temp / ("download-" + std::to_string(++round));
        fs::create_directories(folder);
        EXPECT_EQ(DownloadOutcome(c.Client, c.Url, folder), c.Body);
    }
    EXPECT_TRUE(plain.Requests().empty());
    // Refused handshakes never reach the plain side of the TLS servers.
    EXPECT_TRUE(misnamed.Requests().empty());
    // Each way asks for /to-http once and gets the redirect, then refuses to follow it: 1 send + 1
    // download = 2.
    EXPECT_EQ(secure.RequestsFor("/to-http").size(), 2u);
    // Only two cases fetch /file on the secure server, directly and through /to-https, each by
    // both ways: 2 cases × 2 ways = 4.
    EXPECT_EQ(secure.RequestsFor("/file").size(), 2u * 2u);
}

} // namespace
