#include "domain/Zent/ZentSessionMetadata.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

TEST(ZentSessionMetadataTest, DecodesStrictlyAndEncodesPresentFieldsOnly) {
    EXPECT_EQ(Json::object().get<ZentSessionMetadata>(), ZentSessionMetadata{});
    EXPECT_EQ(Json(ZentSessionMetadata{}), Json::object());
    Json twoKeys = Json::parse(R"({"v":1,"kind":"side"})");
    EXPECT_EQ(Json(twoKeys.get<ZentSessionMetadata>()), twoKeys);

    for (const char* text : {
             "[]",
             R"({"v":"1"})",
             R"({"kind":1})",
             R"({"autonomy":"on"})",
             R"({"autonomy":{"goal":{"title":"t"}}})",
             R"({"autonomy":{"loop":{"status":1}}})",
         }) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Json::parse(text).get<ZentSessionMetadata>(), JsonError);
    }
}

TEST(ZentSessionMetadataTest, EveryFieldSurvivesARoundTrip) {
    Json full = Json::parse(R"({"v":2,"kind":"main","profile":"p","hermesStoredSessionId":"h",
        "autonomy":{"goal":{"title":"t","prompt":"do","status":"active"},"heartbeat":{"status":"paused"}}})");
    auto block = full.get<ZentSessionMetadata>();
    EXPECT_EQ(block.autonomy->heartbeat->status, "paused");
    EXPECT_EQ(Json(block), full);
    EXPECT_EQ(Json(block).get<ZentSessionMetadata>(), block);
}
