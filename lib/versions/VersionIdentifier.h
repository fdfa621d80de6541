#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace twk {

// A version: three non-negative numbers, an optional pre-release text and an optional build text,
// written "1.2.3-beta+exp.5". Values are built through the validating setters and not changed once
// handed out.
class VersionIdentifier {
public:
    VersionIdentifier() = default;

    static VersionIdentifier Parse(std::string_view s);
    static bool TryParse(std::string_view s, std::optional<VersionIdentifier>& result);
    // The launcher version text of the patch server: trimmed, leading lower-case "v"s dropped.
    static VersionIdentifier ParseLauncherVersionText(std::string_view text);

    std::int32_t Major() const { return major_; }
    std::int32_t Minor() const { return minor_; }
    std::int32_t Patch() const { return patch_; }
    const std::optional<std::string>& PreRelease() const { return preRelease_; }
    const std::optional<std::string>& Build() const { return build_; }

    void SetMajor(std::int32_t value);
    void SetMinor(std::int32_t value);
    void SetPatch(std::int32_t value);
    void SetPreRelease(std::optional<std::string> value);
    void SetBuild(std::optional<std::string> value);

    std::string VersionCore() const;
    std::string ToString() const;

    // Numbers first; a pre-release orders above the same numbers without one; two different
    // pre-release texts raise NotImplementedException. The build text never counts.
    int CompareTo(const VersionIdentifier& other) const;

    // All five members, texts compared ordinally; an absent text equals only an absent text.
    bool Equals(const VersionIdentifier& other) const;
    bool operator==(const VersionIdentifier& other) const { return Equals(other); }
    std::size_t GetHashCode() const;

private:
    std::int32_t major_ = 0;
    std::int32_t minor_ = 0;
    std::int32_t patch_ = 0;
    std::optional<std::string> preRelease_;
    std::optional<std::string> build_;
};

} // namespace twk

template <>
struct std::hash<twk::VersionIdentifier> {
    std::size_t operator()(const twk::VersionIdentifier& v) const noexcept { return v.GetHashCode(); }
};
