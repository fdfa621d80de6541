#include <gtest/gtest.h>

#include "support/Exceptions.h"
#include "support/Json.h"

using namespace twk;

namespace {

TEST(Json, MembersMatchWithoutRegardToCaseExactFirst) {
    const auto doc = Json::Parse("\xEF\xBB\xBF{\"clientpath\": \"a\", \"ClientPath\": \"b\", \"Other\": 1}");
    ASSERT_NE(Json::Find(doc, "CLIENTPATH"), nullptr);
    EXPECT_EQ(*Json::Find(doc, "ClientPath"), "b");
    EXPECT_EQ(*Json::Find(doc, "clientpath"), "a");
    EXPECT_EQ(*Json::Find(doc, "other"), 1);
    EXPECT_EQ(Json::Find(doc, "missing"), nullptr);
    EXPECT_EQ(Json::Find(Json::Parse("[1]"), "x"), nullptr);
}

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

TEST(Json, WritesIndentedUtf8WithoutBom) {
    Json::Value v = {{"ClientPath", "client/é"}};
    EXPECT_EQ(Json::Write(v), "{\n  \"ClientPath\": \"client/é\"\n}");
}

} // namespace
