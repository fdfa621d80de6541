#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace twk {

// SHA-256 through OpenSSL, fed in pieces so that large files hash in constant memory.
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(std::string_view bytes);
    // Ends the hash; the object cannot be fed afterwards.
    Digest Finish();

    static Digest Of(std::string_view bytes);
    // Lower-case hexadecimal digits of the bytes.
    static std::string Hex(std::span<const std::uint8_t> bytes);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace twk
