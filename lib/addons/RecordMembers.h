/*
 * Supplies the aliases the addon records use for texts and lists that may be absent, plus generic
 * hashing and text building. Hash folds each member's HashOf into one seed in argument order.
 * Describer joins each member's TextOf into "Type { Name = value, ... }". The overloads are chosen
 * by the shape of the value: optional, vector, record with ToString, or plain value.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/DateTimeOffset.h"
#include "support/Guid.h"

// Member types shared by the addon records, and the pieces of their hashing and diagnostic text.
namespace twk::addons {

// A text that may be absent (JSON null or missing).
using OptionalText = std::optional<std::string>;
// A list that may be absent, whose elements may be absent too.
template <class T> using OptionalList = std::optional<std::vector<std::optional<T>>>;
using OptionalTextList = OptionalList<std::string>;

namespace RecordMembers {

// These are declared ahead so the templates below can find each other when nested, as in an
// optional vector of optional texts. Argument-dependent lookup would only search std for those
// types.
template <class T> std::size_t HashOf(const T& value);
template <class T> std::size_t HashOf(const std::optional<T>& value);
template <class T> std::size_t HashOf(const std::vector<T>& values);
template <class T> std::string TextOf(const std::optional<T>& value);
template <class T> std::string TextOf(const std::vector<T>& values);

inline void Combine(std::size_t& seed, std::size_t value) {
    // Mixes value into seed in an order-dependent way, so swapping two members changes the hash.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T> std::size_t HashOf(const T& value) {
    return std::hash<T>{}(value);
}

template <class T> std::size_t HashOf(const std::optional<T>& value) {
    // An absent value hashes to 0 and a present one to its value's hash plus 1. So an absent list
    // gives 0, while an empty list gives 0 + 1 = 1.
    return value ? HashOf(*value) + 1 : 0;
}

template <class T> std::size_t HashOf(const std::vector<T>& values) {
    // Seeding with the element count keeps lists of different lengths apart even before any
    // element is mixed in.
    std::size_t seed = values.size();
    for (const auto& v : values) {
        Combine(seed, HashOf(v));
    }
    return seed;
}

template <class... Members> std::size_t Hash(const Members&... members) {
    std::size_t seed = 0;
    (Combine(seed, HashOf(members)), ...);
    return seed;
}

inline std::string TextOf(const std::string& value) {
    return value;
}
inline std::string TextOf(const Guid& value) {
    return value.ToString();
}
inline std::string TextOf(const DateTimeOffset& value) {
    return value.ToString();
}
inline std::string TextOf(std::int64_t value) {
    return std::to_string(value);
}
inline std::string TextOf(std::int32_t value) {
    return std::to_string(value);
}
inline std::string TextOf(bool value) {
    return value ? "True" : "False";
}
// This overload is chosen only for types that have ToString. The exact non-template overloads
// above still win for Guid and DateTimeOffset.
template <class Record> auto TextOf(const Record& record) -> decltype(record.ToString()) {
    return record.ToString();
}
template <class T> std::string TextOf(const std::optional<T>& value) {
    return value ? TextOf(*value) : "null";
}
template <class T> std::string TextOf(const std::vector<T>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i == 0 ? "" : ", ") + TextOf(values[i]);
    }
    return text + "]";
}

// Starts "TypeName { "; each Member adds "Name = value" and Finish closes the braces.
class Describer {
public:
    explicit Describer(const char* typeName) : text_(std::string(typeName) + " { ") {}
    template <class T> Describer& Member(const char* name, const T& value) {
        text_ += (first_ ? "" : ", ") + std::string(name) + " = " + TextOf(value);
        first_ = false;
        return *this;
    }
    std::string Finish() { return text_ + " }"; }

private:
    std::string text_;
    bool first_ = true;
};

} // namespace RecordMembers

} // namespace twk::addons
