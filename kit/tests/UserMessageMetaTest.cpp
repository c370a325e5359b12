/*
 * Checks the JSON form of the metadata sent with a user message and the raw names of the
 * permission modes. Encoding leaves absent fields out, and decoding must bring back an equal
 * value. Decoding tolerates null and unknown keys, but a missing sender, a wrong type or an
 * inexact mode name makes it throw.
 */
#include "kit/Models/UserMessageMeta.hpp"

#include "kit/Models/AgentStateDecodeError.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
namespace json = zentrova::platform::json;

TEST(UserMessageMetaTest, EncodesPresentFieldsOnly) {
    UserMessageMeta reply;
    reply.submissionId = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    reply.sentFrom = "macos";
    EXPECT_EQ(reply.encode(),
              json::parse(R"({"submissionId":"0F8FAD5B-D9CB-469F-A165-70867728950E","sentFrom":"macos"})"));

    // The fields are set by position, so reordering them in the struct changes what this test
    // builds. The two neighbouring flags have opposite values, which lets the round trip notice if
    // they are swapped.
    UserMessageMeta full{"s",
                         "ios",
                         true,
                         false,
                         MessagePermissionMode::safeYolo,
                         "m",
                         "high",
                         "shown",
                         UserMessageMeta::steerDelivery,
                         UserMessageMeta::CommandRef{"review", "/review x"}};
    Json encoded = full.encode();
    EXPECT_EQ(encoded["permissionMode"], "safe-yolo");
    EXPECT_EQ(encoded["cmd"], json::parse(R"({"id":"review","raw":"/review x"})"));
    EXPECT_EQ(UserMessageMeta::decode(encoded), full);
}

TEST(UserMessageMetaTest, DecodingIsStrict) {
    // A null model reads as an absent one and the unknown key is dropped, so encoding again yields
    // only sentFrom.
    auto nullModel = UserMessageMeta::decode(json::parse(R"({"sentFrom":"cli","model":null,"extra":1})"));
    EXPECT_EQ(nullModel.model, std::nullopt);
    EXPECT_EQ(nullModel.encode(), json::parse(R"({"sentFrom":"cli"})"));
    EXPECT_EQ(UserMessageMeta::decode(json::parse(R"({"sentFrom":"x","permissionMode":"read-only"})"))
                  .permissionMode,
              MessagePermissionMode::readOnly);

    // The empty object fails because sentFrom is required. Mode names must match in case and
    // punctuation: "read-only" is valid, "read_only" and "readOnly" are not.
    for (const char* bad :
         {R"({})", R"({"sentFrom":1})", R"({"sentFrom":"ios","expectsAcceptance":"true"})",
          R"({"sentFrom":"ios","permissionMode":"read_only"})",
          R"({"sentFrom":"ios","permissionMode":"readOnly"})",
          R"({"sentFrom":"ios","permissionMode":"Plan"})", R"({"sentFrom":"ios","cmd":{"id":"x"}})",
          R"({"sentFrom":"ios","cmd":"x"})", R"({"sentFrom":"ios","model":3})", "[]"})
        EXPECT_THROW(UserMessageMeta::decode(json::parse(bad)), AgentStateDecodeError) << bad;
}

TEST(UserMessageMetaTest, AbsentAndEmptyTextsDiffer) {
    UserMessageMeta a;
    a.sentFrom = "macos";
    auto b = a;
    // An empty string is a present value, so it must not compare equal to a field that was never
    // set.
    b.effort = "";
    EXPECT_NE(a, b);
    EXPECT_EQ(UserMessageMeta::decode(a.encode()), a);
}

TEST(UserMessageMetaTest, PermissionModesParseOnlyTheirExactRawValues) {
    for (auto mode : messagePermissionModeNames.allCases())
        EXPECT_EQ(messagePermissionMode(rawValue(mode)), mode);
    EXPECT_EQ(messagePermissionMode("bypassPermissions"), MessagePermissionMode::bypassPermissions);
    for (const char* bad : {"bypass", "BypassPermissions", " yolo", "safe_yolo"})
        EXPECT_EQ(messagePermissionMode(bad), std::nullopt) << bad;
    // Pins the number of modes, so adding one makes this line fail until the count is raised.
    EXPECT_EQ(messagePermissionModeNames.allCases().size(), 8u);
}
