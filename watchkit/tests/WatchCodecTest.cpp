#include "watchkit/WatchCodec.hpp"

#include "platform/Json.hpp"
#include "watchkit/tests/WatchFixtures.hpp"

#include <gtest/gtest.h>

namespace zentrova::watch {
namespace {

using namespace fixtures;
using namespace std::chrono_literals;

std::string text(const WatchBytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

WatchSnapshot sample() {
    auto row = session("s/1", true);
    row.status = domain::ConversationStatus::needsYou;
    return WatchSnapshot::make(1, at(1'777'624'200), "acct", 1, 1, 1, 1, {computer("c")},
                               {approval("s", "a")}, {row}, WatchVoiceTarget::newTask(),
                               WatchVoicePreference::recent(), std::string("direct"));
}

TEST(WatchCodecTest, SnapshotJsonIsSortedCompactWithEscapedSlashesAndWholeSecondDates) {
    auto snapshot = sample();
    snapshot.generatedAt = at(1'777'624'200) + 900ms; // 2026-05-01 08:30:00.9 UTC
    const std::string json = text(WatchCodec::encode(snapshot));
    const auto parsed = platform::json::parse(json);
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"approvals", "computers", "computersOnline", "computersTotal",
                                        "generatedAt", "runningCount", "schemaVersion", "scope", "sessions",
                                        "source", "voicePreference", "voiceTarget", "waitingCount"}));
    EXPECT_NE(json.find(R"("generatedAt":"2026-05-01T08:30:00Z")"), std::string::npos);
    EXPECT_NE(json.find(R"("id":"s\/1")"), std::string::npos);
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_EQ(json.find(": "), std::string::npos);

    const auto back = WatchCodec::snapshot(WatchCodec::dictionary(snapshot));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->generatedAt, at(1'777'624'200));
    snapshot.generatedAt = at(1'777'624'200);
    EXPECT_EQ(*back, snapshot);
}

TEST(WatchCodecTest, ReadersGiveNothingForWrongKindsAndOtherVersions) {
    auto snapshot = sample();
    const auto bytes = WatchCodec::encode(snapshot);
    EXPECT_FALSE(WatchCodec::snapshot({{"watch.snapshot", text(bytes)}}));
    snapshot.schemaVersion = 2;
    const auto newer = WatchCodec::encode(snapshot);
    EXPECT_FALSE(WatchCodec::snapshot({{"watch.snapshot", newer}}));
    try {
        WatchCodec::decodeSnapshot(newer);
        FAIL() << "a second version decoded";
    } catch (const WatchCodecError& error) {
        EXPECT_EQ(error.code, WatchCodecError::Code::unsupportedVersion);
        EXPECT_STREQ(error.what(), "Unsupported watch snapshot version");
    }
    EXPECT_THROW(WatchCodec::decodeGlance(WatchBytes{'{', '}'}), WatchCodecError);
    EXPECT_FALSE(WatchCodec::command({{"watch.command", WatchBytes{'x'}}}));
}

TEST(WatchCodecTest, CommandsAcksRepliesAndRequests) {
    const WatchCommand command{*domain::UUID::fromString("0b4c2f7e-3d2a-4c1b-9e8f-7a6b5c4d3e2f"),
                               WatchCommand::Kind::approval,
                               at(100),
                               "acct",
                               "s1",
                               std::string("a1"),
                               WatchCommand::Decision::approveOnce,
                               true,
                               std::nullopt};
    EXPECT_EQ(WatchCodec::command(WatchCodec::dictionary(command)), command);
    EXPECT_NE(text(WatchCodec::encode(command)).find(R"("decision":"approve_once")"), std::string::npos);
    auto bad = platform::json::parse(text(WatchCodec::encode(command)));
    bad["decision"] = "allow";
    const std::string badText = platform::json::writeCompact(bad);
    EXPECT_THROW(WatchCodec::decodeCommand(WatchBytes(badText.begin(), badText.end())), WatchCodecError);

    const WatchAck ack{*domain::UUID::fromString("00000000-0000-4000-8000-000000000001"),
                       WatchAck::Status::rejected,
                       std::string("m"),
                       false,
                       std::nullopt,
                       true};
    EXPECT_EQ(WatchCodec::ack(WatchCodec::dictionary(ack)), ack);
    const WatchReplyContent reply{"s1", "done", std::nullopt, true};
    EXPECT_EQ(WatchCodec::reply(WatchCodec::dictionary(reply)), reply);

    EXPECT_TRUE(WatchCodec::isRefreshRequest({{"watch.request", std::string("refresh")}}));
    EXPECT_FALSE(WatchCodec::isRefreshRequest({{"watch.request", std::string("Refresh")}}));
    EXPECT_FALSE(WatchCodec::isRefreshRequest({}));
    EXPECT_EQ(WatchCodec::replySessionId(WatchCodec::replyDictionary("s9")), "s9");
    EXPECT_FALSE(WatchCodec::replySessionId(WatchCodec::replyDictionary("")));
    EXPECT_FALSE(WatchCodec::replySessionId({{"watch.request", std::string("reply")}}));
    EXPECT_FALSE(WatchCodec::replySessionId(
        {{"watch.request", std::string("refresh")}, {"sessionId", std::string("s9")}}));
}

} // namespace
} // namespace zentrova::watch
