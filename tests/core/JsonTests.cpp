/*
 * Tests the Json helpers: case-insensitive member lookup that prefers an exact match, required and
 * optional member reads that throw JsonException on a missing member or wrong type, strict integer
 * reads with range checks, and the indented writer's output.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/Exceptions.h"
#include "support/Json.h"

using namespace twk;

namespace {

// "ClientPath" and "clientpath" each pick their exact spelling; "CLIENTPATH" matches neither
// exactly and still finds one of them. Find on an array returns null instead of throwing.
TEST(Json, MembersMatchWithoutRegardToCaseExactFirst) {
    const auto doc = Json::Parse("\xEF\xBB\xBF{\"clientpath\": \"a\", \"ClientPath\": \"b\", \"Other\": 1}");
    ASSERT_NE(Json::Find(doc, "CLIENTPATH"), nullptr);
    EXPECT_EQ(*Json::Find(doc, "ClientPath"), "b");
    EXPECT_EQ(*Json::Find(doc, "clientpath"), "a");
    EXPECT_EQ(*Json::Find(doc, "other"), 1);
    EXPECT_EQ(Json::Find(doc, "missing"), nullptr);
    EXPECT_EQ(Json::Find(Json::Parse("[1]"), "x"), nullptr);
}

// 3000000000 exceeds the int32 maximum of 2147483647, so GetInt32 refuses it while GetInt64
// accepts it. OptionalString gives nullopt for a missing member but throws for a member of the
// wrong type.
TEST(Json, RequiredMembersAndTypedReads) {
    const auto doc = Json::Parse(R"({"Port": 7777, "Name": "Main", "Text": "7777", "Big": 3000000000, "F": 2.5})");
    try {
        Json::Required(doc, "ClientPath", "SettingsModel");
        FAIL();
    } catch (const JsonException& e) {
        EXPECT_NE(std::string(e.what()).find("ClientPath"), std::string::npos);
    }
    EXPECT_EQ(Json::GetInt32(Json::Required(doc, "port", "T"), "Port"), 7777);
    EXPECT_THROW(Json::GetInt32(Json::Required(doc, "Text", "T"), "Text"), JsonException);
    EXPECT_THROW(Json::GetInt32(Json::Required(doc, "Big", "T"), "Big"), JsonException);
    EXPECT_EQ(Json::GetInt64(Json::Required(doc, "Big", "T"), "Big"), 3000000000LL);
    EXPECT_THROW(Json::GetInt64(Json::Required(doc, "F", "T"), "F"), JsonException);
    EXPECT_EQ(Json::OptionalString(doc, "name"), "Main");
    EXPECT_EQ(Json::OptionalString(doc, "nothing"), std::nullopt);
    EXPECT_THROW(Json::OptionalString(doc, "Port"), JsonException);
    EXPECT_THROW(Json::Parse("{not json"), JsonException);
}

// Integers are plain JSON integers within range: a fraction or an exponent makes a number that is
// not one, whatever its value, and a number beyond the range is refused before any conversion.
TEST(Json, IntegerReadsTakeOnlyPlainIntegersInRange) {
    // A nullopt field means that read must throw.
    struct Case {
        const char* Number;
        std::optional<std::int64_t> Int64;
        std::optional<std::int32_t> Int32;
    };
    // The rows sit on the edges of both ranges; "1.0", "1e2" and "1E+0" are refused although their
    // values are integers, as are quoted strings and booleans.
    const Case cases[] = {
        {"0", 0, 0},
        {"-0", 0, 0},
        {"7777", 7777, 7777},
        {"-2147483648", -2147483648LL, INT32_MIN},
        {"2147483648", 2147483648LL, std::nullopt},
        {"9223372036854775807", INT64_MAX, std::nullopt},
        {"-9223372036854775808", INT64_MIN, std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"18446744073709551615", std::nullopt, std::nullopt},
        {"-9223372036854775809", std::nullopt, std::nullopt},
        {"30587440685233537272", std::nullopt, std::nullopt},
        {"-30587440685233537272", std::nullopt, std::nullopt},
        {"9E56", std::nullopt, std::nullopt},
        {"1e2", std::nullopt, std::nullopt},
        {"1E+0", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {"-0.0", std::nullopt, std::nullopt},
        {"2.5", std::nullopt, std::nullopt},
        {"9223372036854775807.0", std::nullopt, std::nullopt},
        {"\"12\"", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Number);
        const auto doc = Json::Parse(std::string("{\"count\": ") + c.Number + "}");
        const auto& value = Json::Required(doc, "count", "T");
        if (c.Int64) {
            EXPECT_EQ(Json::GetInt64(value, "count"), *c.Int64);
            // OptionalInt64 follows the same rules as GetInt64 when the member is present.
            EXPECT_EQ(Json::OptionalInt64(doc, "count"), *c.Int64);
        } else {
            EXPECT_THROW(Json::GetInt64(value, "count"), JsonException);
            EXPECT_THROW(Json::OptionalInt64(doc, "count"), JsonException);
        }
        if (c.Int32) {
            EXPECT_EQ(Json::GetInt32(value, "count"), *c.Int32);
        } else {
            EXPECT_THROW(Json::GetInt32(value, "count"), JsonException);
        }
    }
}

// The é is written as raw UTF-8 rather than as an escape, with two-space indentation and no
// trailing newline.
TEST(Json, WritesIndentedUtf8WithoutBom) {
    Json::Value v = {{"ClientPath", "client/é"}};
    EXPECT_EQ(Json::Write(v), "{\n  \"ClientPath\": \"client/é\"\n}");
}

} // namespace
