/*
 * Wraps an OpenSSL digest context behind a private Context so that the header needs no OpenSSL
 * include. The constructor starts SHA-256, Update feeds any number of pieces, and Finish ends the
 * hash. Each OpenSSL failure raises InvalidOperationException.
 */
#include "support/Sha256.h"

#include <openssl/evp.h>

#include "support/Exceptions.h"

namespace twk {

struct Sha256::Context {
    EVP_MD_CTX* md = nullptr;
    // Frees the context when the object goes, and also when the constructor throws after
    // allocating, because context_ already owns the Context by then.
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    context_->md = EVP_MD_CTX_new();
    if (context_->md == nullptr || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) {
        throw InvalidOperationException("SHA-256 is not available.");
    }
}

Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) {
    if (EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()) != 1) {
        throw InvalidOperationException("SHA-256 update failed.");
    }
}

Sha256::Digest Sha256::Finish() {
    Digest digest{};
    unsigned int length = 0;
    // A length other than 32 also counts as failure, so a returned digest is always fully written.
    if (EVP_DigestFinal_ex(context_->md, digest.data(), &length) != 1 || length != digest.size()) {
        throw InvalidOperationException("SHA-256 final failed.");
    }
    return digest;
}

Sha256::Digest Sha256::Of(std::string_view bytes) {
    Sha256 hash;
    hash.Update(bytes);
    return hash.Finish();
}

std::string Sha256::Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0f];
    }
    return out;
}

} // namespace twk
