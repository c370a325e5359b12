/*
 * Checks how a session message and a success response are read from JSON and written back, and
 * which malformed values are refused with a JSON error.
 */
#include "kit/Models/SessionMessage.hpp"

#include "kit/Models/SuccessResponse.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

// The content is not base64 and is still accepted: reading checks that both members are strings,
// and writing gives back the same document.
TEST(SessionMessageTest, ContentIsCheckedForShapeOnly) {
    Json body = Json::parse(R"({"id":"msg1","seq":3,"localId":"l1","content":{"t":"plain","c":"not base64!"},
        "createdAt":1,"updatedAt":2})");
    auto message = body.get<SessionMessage>();
    EXPECT_EQ(message.content, (EncryptedEnvelope{"plain", "not base64!"}));
    EXPECT_EQ(Json(message), body);

    // A missing member, a number in place of a string, a bare string and null are each refused.
    // The rest of the document stays valid, so the content alone can cause the error.
    for (const char* content :
         {R"({"c":"x"})", R"({"t":"encrypted"})", R"({"t":1,"c":"x"})", R"("x")", "null"}) {
        Json broken = body;
        broken["content"] = Json::parse(content);
        EXPECT_THROW(broken.get<SessionMessage>(), JsonError) << content;
    }
    Json noLocalID = body;
    noLocalID.erase("localId");
    EXPECT_EQ(noLocalID.get<SessionMessage>().localId, std::nullopt);
}

TEST(SuccessResponseTest, EveryFieldIsOptional) {
    EXPECT_EQ(Json::object().get<SuccessResponse>(), SuccessResponse{});
    EXPECT_EQ(Json(SuccessResponse{}), Json::object());
    SuccessResponse full{true, "none", "m1"};
    // An absent field is left out when written, not written as null, so an empty response is an
    // empty object.
    EXPECT_EQ(Json(full).get<SuccessResponse>(), full);
    EXPECT_THROW(Json::parse(R"({"success":"true"})").get<SuccessResponse>(), JsonError);
}
