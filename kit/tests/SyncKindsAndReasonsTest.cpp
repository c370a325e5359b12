#include "kit/Models/SyncAgent.hpp"
#include "kit/Sync/ResumeUnavailableReason.hpp"
#include "kit/Sync/SessionActivity.hpp"
#include "kit/Sync/SessionUnreadableReason.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;
namespace json = zentrova::platform::json;

TEST(SyncKindsAndReasonsTest, AgentWordsParseExactly) {
    EXPECT_EQ(syncAgent("dsh"), SyncAgent::dsh);
    EXPECT_EQ(syncAgent("unknown"), SyncAgent::unknown);
    for (const char* text : {"Codex", " codex", "", "gemini"})
        EXPECT_EQ(syncAgent(text), std::nullopt) << text;
    const auto all = syncAgentWire.allCases();
    EXPECT_EQ(all.size(), 8u);
    EXPECT_EQ(all.back(), SyncAgent::unknown);
    for (auto agent : all)
        EXPECT_EQ(syncAgent(syncAgentWire.name(agent)), agent);
}

TEST(SyncKindsAndReasonsTest, ResumeReasonsAreOneKeyObjects) {
    for (const char* text : {R"({"machineOffline":{}})", R"({"machineOffline":{"note":1}})",
                             R"({"machineOffline":{},"extra":1})"})
        EXPECT_EQ(ResumeUnavailableReasonCodec::decode(json::parse(text)),
                  ResumeUnavailableReason::machineOffline)
            << text;

    for (const char* text :
         {"{}", R"({"machineOffline":{},"missingBackendID":{}})", R"({"MachineOffline":{}})"}) {
        try {
            ResumeUnavailableReasonCodec::decode(json::parse(text));
            ADD_FAILURE() << text;
        } catch (const JsonError& e) {
            EXPECT_EQ(e.code, JsonError::Code::wrongType) << text;
            EXPECT_NE(std::string(e.what()).find("Invalid number of keys found, expected one."),
                      std::string::npos)
                << e.what();
        }
    }
    for (const char* text : {R"({"machineOffline":true})", R"("machineOffline")", "[]"}) {
        try {
            ResumeUnavailableReasonCodec::decode(json::parse(text));
            ADD_FAILURE() << text;
        } catch (const JsonError& e) {
            EXPECT_EQ(e.code, JsonError::Code::wrongType) << text;
        }
    }
    for (auto reason : resumeUnavailableReasonNames.allCases()) {
        const Json encoded = ResumeUnavailableReasonCodec::encode(reason);
        EXPECT_EQ(encoded.size(), 1u);
        EXPECT_EQ(encoded.begin().value(), Json::object());
        EXPECT_EQ(ResumeUnavailableReasonCodec::decode(encoded), reason);
    }
}

TEST(SyncKindsAndReasonsTest, UnreadableReasonsAndActivities) {
    EXPECT_EQ(sessionUnreadableReason("needsUpdate"), SessionUnreadableReason::needsUpdate);
    EXPECT_EQ(sessionUnreadableReason("oldPairing"), SessionUnreadableReason::oldPairing);
    EXPECT_EQ(sessionUnreadableReason("destroyed"), SessionUnreadableReason::destroyed);
    EXPECT_EQ(sessionUnreadableReason("NeedsUpdate"), std::nullopt);

    const SessionActivity a{true, 5, false, std::chrono::system_clock::time_point(std::chrono::seconds(1))};
    SessionActivity b = a;
    EXPECT_EQ(a, b);
    b.receivedAt += std::chrono::milliseconds(1);
    EXPECT_NE(a, b);
}
