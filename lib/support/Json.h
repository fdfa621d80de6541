#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The one JSON helper: member names are matched without regard to case (an exact match wins),
// required members must be present, numbers are read only from JSON numbers, and documents are
// written indented as UTF-8 without a byte-order mark.
namespace twk::Json {

using Value = nlohmann::json;
// An object that keeps its members in insertion order, for documents whose member order is fixed.
using OrderedValue = nlohmann::ordered_json;

// Parses a text (a leading UTF-8 byte-order mark is ignored); malformed text raises JsonException.
Value Parse(std::string_view text);
// As Parse, failing also when arrays and objects nest more than `maxDepth` levels deep.
Value Parse(std::string_view text, int maxDepth);

// The member of that name, or null when the object has none (or the value is not an object).
const Value* Find(const Value& object, std::string_view name);

// A required member: raises JsonException naming the member and the type when it is missing.
const Value& Required(const Value& object, std::string_view name, std::string_view typeName);

// Typed reads of a value; a value of another JSON type raises JsonException.
std::string GetString(const Value& value, std::string_view what);
std::int64_t GetInt64(const Value& value, std::string_view what);
std::int32_t GetInt32(const Value& value, std::string_view what);
bool GetBool(const Value& value, std::string_view what);

// Optional members: absent or null gives no value; a present value of the wrong type fails.
std::optional<std::string> OptionalString(const Value& object, std::string_view name);
std::optional<std::int64_t> OptionalInt64(const Value& object, std::string_view name);
std::optional<bool> OptionalBool(const Value& object, std::string_view name);

// Indented text (two spaces), UTF-8, no byte-order mark.
std::string Write(const Value& value);
std::string Write(const OrderedValue& value);

} // namespace twk::Json
