/*
 * Pins down how a session is read from and written to JSON. Each check starts from one minimal
 * valid object and alters a copy through with, then reads it as a Session or wraps it in a
 * SessionEnvelope. Required fields must be present with the exact kind, while optional ones may be
 * missing or null.
 */
#include "kit/Models/Session.hpp"

#include "kit/Models/SessionEnvelope.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;

namespace {

const Json minimalSession =
    Json::parse(R"({"id":"s1","seq":4,"createdAt":1700000000000,"updatedAt":1700000000500,
    "active":true,"activeAt":1700000000400,"metadataVersion":2,"agentStateVersion":0})");

Json with(const std::function<void(Json&)>& change) {
    Json j = minimalSession;
    change(j);
    return j;
}

} // namespace

TEST(SessionTest, RequiredFieldsAndKindsAreStrict) {
    // Apart from the bare array, each case breaks a single rule of a valid session, so a failure
    // names its cause. The oversized time is 2^64 - 1, which fits an unsigned 64-bit integer but
    // not a signed one.
    struct Case {
        const char* name;
        Json body;
    } cases[] = {
        {"no metadataVersion", with([](Json& j) { j.erase("metadataVersion"); })},
        {"no agentStateVersion", with([](Json& j) { j.erase("agentStateVersion"); })},
        {"active null", with([](Json& j) { j["active"] = nullptr; })},
        {"metadata a number", with([](Json& j) { j["metadata"] = 5; })},
        {"projectId a flag", with([](Json& j) { j["projectId"] = true; })},
        {"time with a fraction", with([](Json& j) { j["createdAt"] = 1700000000000.5; })},
        {"time beyond 64 bits", with([](Json& j) { j["updatedAt"] = Json::parse("18446744073709551615"); })},
        {"seq as text", with([](Json& j) { j["seq"] = "4"; })},
        {"Id in another case", with([](Json& j) {
             // The value is kept under the new key, so only the spelling of the key can cause the
             // failure.
             j["Id"] = j["id"];
             j.erase("id");
         })},
        {"not an object", Json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.body.get<Session>(), JsonError);
    }
    EXPECT_THROW(Json::parse(R"({"session":null})").get<SessionEnvelope>(), JsonError);
}

TEST(SessionTest, OptionalFieldsMayBeMissingOrNullAndRoundTrip) {
    // An explicit null reads the same as a missing field.
    auto minimal = with([](Json& j) { j["metadata"] = nullptr; }).get<Session>();
    EXPECT_FALSE(minimal.metadata || minimal.agentState || minimal.dataEncryptionKey || minimal.projectId);
    EXPECT_EQ(Json(minimal), minimalSession); // absent fields are left out, never null

    Json full = with([](Json& j) {
        j["metadata"] = "bWV0YQ==";
        j["agentState"] = "c3RhdGU=";
        j["dataEncryptionKey"] = "a2V5";
        j["projectId"] = "p1";
        // An unknown key must not make the read fail.
        j["unknown"] = {1, 2};
    });
    auto session = full.get<Session>();
    EXPECT_EQ(session.projectId, "p1");
    EXPECT_EQ(Json(session).get<Session>(), session);
    EXPECT_EQ(Json(SessionEnvelope{session}).get<SessionEnvelope>().session, session);

    auto other = session;
    // Changing one version number is enough to make two sessions unequal.
    other.agentStateVersion += 1;
    EXPECT_NE(other, session);
}
