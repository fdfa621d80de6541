#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace twk {

// A 128-bit identity written as 32 hexadecimal digits in groups of 8, 4, 4, 4 and 12 joined by
// hyphens ("0f8fad5b-d9cb-469f-a165-70867728950e"). The catalogue and the receipts use only that
// form, so it is the only one read.
class Guid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The all-zero identity.
    Guid() = default;
    explicit Guid(const Bytes& bytes) : bytes_(bytes) {}

    // Exactly 36 characters, hexadecimal digits of either case; anything else gives no value.
    static std::optional<Guid> TryParse(std::string_view text);
    // As TryParse, raising FormatException for a text of any other form.
    static Guid Parse(std::string_view text);

    const Bytes& ToBytes() const { return bytes_; }
    bool IsEmpty() const { return *this == Guid(); }
    // The 36-character form in lower case.
    std::string ToString() const;
    std::size_t GetHashCode() const;

    friend bool operator==(const Guid&, const Guid&) = default;
    friend auto operator<=>(const Guid&, const Guid&) = default;

private:
    Bytes bytes_{};
};

} // namespace twk

template <> struct std::hash<twk::Guid> {
    std::size_t operator()(const twk::Guid& g) const noexcept { return g.GetHashCode(); }
};
