/*
 * Wraps nlohmann::json parsing, member lookup and typed reads so that bad input surfaces as
 * JsonException with a readable message. Parse strips a UTF-8 byte-order mark and can cap nesting
 * through the parser callback. Find does the lookup that Required and the Optional readers build
 * on, preferring an exact key and falling back to a case-insensitive scan. The Get readers check
 * the JSON type before converting, and the Optional readers treat an absent or null member as no
 * value.
 */
#include "support/Json.h"

#include <limits>
#include <string>

#include "support/Exceptions.h"
#include "support/Text.h"

namespace twk::Json {

Value Parse(std::string_view text) {
    text = Text::StripUtf8Bom(text);
    try {
        return Value::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw JsonException(std::string("The JSON value could not be read: ") + e.what());
    }
}

Value Parse(std::string_view text, int maxDepth) {
    text = Text::StripUtf8Bom(text);
    // Example with maxDepth 2: in "[[[1]]]" the brackets open at depths 0, 1 and 2, so the third
    // raises; "[[1]]" passes.
    const auto limitDepth = [maxDepth](int depth, nlohmann::json::parse_event_t event, Value&) {
        // The callback's depth of an opening bracket counts the containers around it.
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= maxDepth) {
            throw JsonException("The JSON value nests deeper than the maximum depth of " +
                                std::to_string(maxDepth) + ".");
        }
        // Returning true keeps every value, so the callback only limits depth and never discards
        // anything.
        return true;
    };
    try {
        return Value::parse(text.begin(), text.end(), limitDepth);
    } catch (const nlohmann::json::exception& e) {
        throw JsonException(std::string("The JSON value could not be read: ") + e.what());
    }
}

const Value* Find(const Value& object, std::string_view name) {
    if (!object.is_object()) {
        return nullptr;
    }
    // The exact key is tried first so that an object holding both "id" and "Id" gives each to its
    // own name.
    if (const auto exact = object.find(name); exact != object.end()) {
        return &*exact;
    }
    // The scan follows the object's key order, which nlohmann::json keeps sorted; for
    // {"ID":1,"id":2} asked for "Id", "ID" sorts first and 1 is returned.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (Text::EqualsIgnoreCase(it.key(), name)) {
            return &it.value();
        }
    }
    return nullptr;
}

const Value& Required(const Value& object, std::string_view name, std::string_view typeName) {
    const Value* member = Find(object, name);
    if (member == nullptr) {
        throw JsonException("JSON deserialization for type '" + std::string(typeName) +
                            "' was missing required properties, including the following: " + std::string(name));
    }
    return *member;
}

namespace {
// Marked noreturn so the typed readers may end in a call to it without a return statement.
[[noreturn]] void WrongType(std::string_view what, std::string_view expected, const Value& value) {
    throw JsonException("The JSON value of '" + std::string(what) + "' could not be read as " + std::string(expected) +
                        " (found " + value.type_name() + ").");
}
} // namespace

std::string GetString(const Value& value, std::string_view what) {
    if (!value.is_string()) {
        WrongType(what, "a string", value);
    }
    return value.get<std::string>();
}

std::int64_t GetInt64(const Value& value, std::string_view what) {
    // The parser keeps a number written without fraction or exponent as an integer when it fits
    // 64 bits; any other number (2.0, 1e2, or digits beyond that range) is held as a double and is
    // no integer here. Nothing is converted before its range is known.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        // Example: 9223372036854775808 is held as unsigned and is one past the int64 maximum, so
        // it is refused here.
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            WrongType(what, "a 64-bit integer", value);
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    // Floats, strings and every other type end here.
    WrongType(what, "an integer", value);
}

std::int32_t GetInt32(const Value& value, std::string_view what) {
    const std::int64_t v = GetInt64(value, what);
    // Example: 2147483648 passes GetInt64 but lies above the int32 maximum and is refused as "a
    // 32-bit integer".
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
        WrongType(what, "a 32-bit integer", value);
    }
    return static_cast<std::int32_t>(v);
}

bool GetBool(const Value& value, std::string_view what) {
    if (!value.is_boolean()) {
        WrongType(what, "a boolean", value);
    }
    return value.get<bool>();
}

std::optional<std::string> OptionalString(const Value& object, std::string_view name) {
    const Value* member = Find(object, name);
    if (member == nullptr || member->is_null()) {
        return std::nullopt;
    }
    // The member name serves as the label in the error for a present value of the wrong type.
    return GetString(*member, name);
}

std::optional<std::int64_t> OptionalInt64(const Value& object, std::string_view name) {
    const Value* member = Find(object, name);
    if (member == nullptr || member->is_null()) {
        return std::nullopt;
    }
    return GetInt64(*member, name);
}

std::optional<bool> OptionalBool(const Value& object, std::string_view name) {
    const Value* member = Find(object, name);
    if (member == nullptr || member->is_null()) {
        return std::nullopt;
    }
    return GetBool(*member, name);
}

std::string Write(const Value& value) {
    // The strict handler makes dump raise nlohmann's type_error on a string that is not valid
    // UTF-8 instead of replacing or skipping its bytes.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
}

std::string Write(const OrderedValue& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
}

} // namespace twk::Json
