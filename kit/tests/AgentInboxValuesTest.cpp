/*
 * Checks the inbox's value types on their own, with no relay, files or AgentInbox involved. JSON
 * text goes through json::parse into decode, and encode is checked against the members it should
 * write or by decoding its result again. Read and deleted marks both map message ids to
 * timestamps, so they share the merge rule, where the larger timestamp wins, and the cap applied
 * by prune; a read state adds a watermark below which single marks are redundant. The tests share
 * only constants and can run in any order.
 */
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Inbox/AgentInboxAccount.hpp"
#include "kit/Inbox/AgentInboxDeletedState.hpp"
#include "kit/Inbox/AgentInboxMessage.hpp"
#include "kit/Inbox/AgentInboxReadState.hpp"
#include "kit/Inbox/AgentInboxRing.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Bytes;
using zentrova::platform::Json;
namespace json = zentrova::platform::json;

namespace {

using AgentIds = std::map<std::string, std::int64_t, std::less<>>;

// Takes the map by value, so a test can pass its own map and go on using it, as the cap test does
// for the deleted state.
AgentInboxReadState readState(std::int64_t upTo, AgentIds ids) {
    return AgentInboxReadState{upTo, std::move(ids)};
}

// Kind, agent and level all differ from their defaults, so a member lost on the way through decode
// or encode shows up as a difference.
const char* fullMessage = R"({"id":"m1","kind":"reminder","agent":"codex","title":"T","body":"B",
    "level":"warning","createdAt":5,"machineId":"mac","sessionId":"s","scheduleId":"sch",
    "attachments":[{"id":"a","sessionId":"s","refs":["r1","r2"],"name":"n","size":3,"mimeType":"text/plain"}]})";

} // namespace

TEST(AgentInboxValuesTest, MessagesReadToleratingEachMember) {
    const auto full = AgentInboxMessage::decode(json::parse(fullMessage));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->kind, AgentInboxKind::reminder);
    EXPECT_EQ(full->level, AgentInboxLevel::warning);
    EXPECT_EQ(full->attachments.size(), 1u);
    // Anything encode left out or changed would make the second decode differ from the first.
    EXPECT_EQ(AgentInboxMessage::decode(full->encode()), full);
    // createdAt counts milliseconds and date() gives seconds, so 5 becomes 0.005.
    EXPECT_DOUBLE_EQ(full->date(), 0.005);

    // The initializers are the values decode is expected to fill in, so a row that stops after
    // `readable` also checks the defaults.
    struct Case {
        const char* name;
        const char* text;
        bool readable;
        AgentInboxKind kind = AgentInboxKind::agentMessage;
        AgentInboxLevel level = AgentInboxLevel::info;
        std::string agent = "custom";
        std::size_t attachments = 0;
    };
    // A missing id or machineId, or a createdAt that is missing or not a number, makes the whole
    // message unreadable; other members fall back to a default instead. Kind is matched with its
    // case, so Reminder becomes agentMessage. In the last row one attachment of five survives: the
    // others have size 0, no refs, no sessionId, or are not an object at all.
    const Case cases[] = {
        {"minimal", R"({"id":"x","title":"","body":"","createdAt":1,"machineId":"m"})", true},
        {"unknown kind and level",
         R"({"id":"x","title":"","body":"","createdAt":1,"machineId":"m","kind":"Reminder","level":"error"})",
         true},
        {"null agent",
         R"({"id":"x","title":"","body":"","createdAt":1,"machineId":"m","agent":null,"kind":"session-event"})",
         true, AgentInboxKind::sessionEvent},
        {"no createdAt", R"({"id":"x","title":"","body":"","machineId":"m"})", false},
        {"string createdAt", R"({"id":"x","title":"","body":"","createdAt":"1","machineId":"m"})", false},
        {"no id", R"({"title":"","body":"","createdAt":1,"machineId":"m"})", false},
        {"no machine", R"({"id":"x","title":"","body":"","createdAt":1})", false},
        {"attachments a string",
         R"({"id":"x","title":"","body":"","createdAt":1,"machineId":"m","attachments":"a"})", true},
        {"attachments filtered",
         R"({"id":"x","title":"","body":"","createdAt":1,"machineId":"m","agent":"claude","attachments":[
            {"id":"ok","sessionId":"s","refs":["r"],"name":"n","size":1},
            {"id":"zero","sessionId":"s","refs":["r"],"name":"n","size":0},
            {"id":"norefs","sessionId":"s","refs":[],"name":"n","size":4},
            {"id":"nosession","refs":["r"],"name":"n","size":4}, 7]})",
         true, AgentInboxKind::agentMessage, AgentInboxLevel::info, "claude", 1},
    };
    for (const auto& c : cases) {
        const auto message = AgentInboxMessage::decode(json::parse(c.text));
        ASSERT_EQ(message.has_value(), c.readable) << c.name;
        if (!message)
            continue;
        EXPECT_EQ(message->kind, c.kind) << c.name;
        EXPECT_EQ(message->level, c.level) << c.name;
        EXPECT_EQ(message->agent, c.agent) << c.name;
        EXPECT_EQ(message->attachments.size(), c.attachments) << c.name;
    }
}

TEST(AgentInboxValuesTest, MessagesWriteOnlyWhatTheyHold) {
    // Kind, agent and level are left at their member defaults, which encode writes out in full,
    // while the empty attachments and optional ids are omitted.
    AgentInboxMessage message{.id = "m", .title = "t", .body = "b", .createdAt = 9, .machineId = "mac"};
    const Json written = message.encode();
    EXPECT_FALSE(written.contains("attachments"));
    EXPECT_FALSE(written.contains("sessionId"));
    EXPECT_FALSE(written.contains("scheduleId"));
    EXPECT_EQ(written["kind"], "agent-message");
    EXPECT_EQ(written["agent"], "custom");
    EXPECT_EQ(written["level"], "info");

    // A missing mimeType is left out of the JSON rather than written as null.
    const AgentInboxAttachment attachment{"a", "s", {"r1", "r2"}, "n", 3, std::nullopt};
    EXPECT_FALSE(attachment.encode().contains("mimeType"));
    // The file takes over id, name, size, type and refs, and the argument becomes its last member.
    // The session id is not carried along.
    const IncomingFile file = attachment.incomingFile("note");
    EXPECT_EQ(file, (IncomingFile{"a", "n", 3, std::nullopt, {"r1", "r2"}, "note"}));
}

TEST(AgentInboxValuesTest, RingKeys) {
    EXPECT_EQ(AgentInboxRing::machineIdFromKey("inbox.v1.mac-1"), "mac-1");
    EXPECT_EQ(AgentInboxRing::key(*AgentInboxRing::machineIdFromKey("inbox.v1.mac-1")), "inbox.v1.mac-1");
    // The prefix with nothing after it gives no id rather than an empty one. The prefix must match
    // in full and at the very start, so inbox.read.v1 and x.inbox.v1.m are not ring keys.
    EXPECT_EQ(AgentInboxRing::machineIdFromKey("inbox.v1."), std::nullopt);
    EXPECT_EQ(AgentInboxRing::machineIdFromKey("inbox.read.v1"), std::nullopt);
    EXPECT_EQ(AgentInboxRing::machineIdFromKey("x.inbox.v1.m"), std::nullopt);
}

TEST(AgentInboxValuesTest, ReadStatesMergeAndPrune) {
    // A mark at or below the watermark says nothing new: with 1000 as the watermark, a (900) and b
    // (1000) go and c (1500) stays.
    auto pruned = readState(1000, {{"a", 900}, {"b", 1000}, {"c", 1500}});
    pruned.prune();
    EXPECT_EQ(pruned, readState(1000, {{"c", 1500}}));

    // A message is read when its createdAt is at most the watermark or its id is marked. At 1001 z
    // is unread, but c is read through its mark, whose own timestamp of 1500 is not compared with
    // the message.
    AgentInboxMessage atWatermark{.id = "z", .createdAt = 1000};
    EXPECT_TRUE(pruned.isRead(atWatermark));
    atWatermark.createdAt = 1001;
    EXPECT_FALSE(pruned.isRead(atWatermark));
    atWatermark.id = "c";
    EXPECT_TRUE(pruned.isRead(atWatermark));

    // The merge takes the larger watermark and then prunes, so x at 5 disappears under 10. The two
    // lines after this one swap the sides and must agree, since devices may merge in either order.
    EXPECT_EQ(readState(0, {{"x", 5}}).merged(readState(10, {})), readState(10, {}));
    EXPECT_EQ(readState(0, {{"x", 3}}).merged(readState(0, {{"x", 7}})), readState(0, {{"x", 7}}));
    EXPECT_EQ(readState(0, {{"x", 7}}).merged(readState(0, {{"x", 3}})), readState(0, {{"x", 7}}));
}

TEST(AgentInboxValuesTest, TheCapKeepsTheNewestAndBreaksTiesById) {
    AgentIds ids;
    // These 1999 entries run from 100 to 2098; with the two below there are 2001, one more than
    // the cap of 2000. The watermark of 0 removes none of them, so only the cap is at work.
    for (int i = 0; i < 1999; ++i)
        ids["id" + std::to_string(10000 + i)] = 100 + i;
    // Two entries share the smallest value: the larger id goes.
    ids["b-low"] = 1;
    ids["a-low"] = 1;
    auto state = readState(0, ids);
    state.prune();
    EXPECT_EQ(state.ids.size(), 2000u);
    EXPECT_TRUE(state.ids.contains("a-low"));
    EXPECT_FALSE(state.ids.contains("b-low"));

    // The same entries in a deleted state must lose the same id, so the cap and its tie rule hold
    // for both kinds of marks.
    AgentInboxDeletedState deleted{ids};
    deleted.prune();
    EXPECT_EQ(deleted.ids.size(), 2000u);
    EXPECT_FALSE(deleted.ids.contains("b-low"));

    AgentInboxDeletedState some{{{"a", 1}, {"b", 2}}};
    // The argument names the ids to keep. An empty set therefore drops everything, unlike the call
    // without an argument, which only applies the cap.
    some.prune(std::set<std::string, std::less<>>{});
    EXPECT_TRUE(some.ids.empty());
    AgentInboxDeletedState kept{{{"a", 1}, {"b", 2}}};
    kept.prune(std::set<std::string, std::less<>>{"b"});
    EXPECT_EQ(kept.ids, (AgentIds{{"b", 2}}));
    EXPECT_EQ((AgentInboxDeletedState{{{"a", 1}}}.merged(AgentInboxDeletedState{{{"a", 4}, {"c", 2}}})),
              (AgentInboxDeletedState{{{"a", 4}, {"c", 2}}}));
}

TEST(AgentInboxValuesTest, StateDocumentsReadByTheirRules) {
    // Missing members read as 0 or empty, and a foreign schemaVersion is accepted although encode
    // writes 1. A member of the wrong type throws instead of falling back to a default as it does
    // in messages, so damaged marks are not mistaken for empty ones.
    EXPECT_EQ(AgentInboxReadState::decode(json::parse(R"({"ids":{"a":5}})")), readState(0, {{"a", 5}}));
    EXPECT_EQ(AgentInboxReadState::decode(json::parse(R"({"schemaVersion":9,"upTo":4})")), readState(4, {}));
    EXPECT_THROW(AgentInboxReadState::decode(json::parse(R"({"upTo":"4"})")), zentrova::platform::JsonError);
    EXPECT_THROW(AgentInboxReadState::decode(json::parse(R"({"ids":{"a":"5"}})")),
                 zentrova::platform::JsonError);
    EXPECT_THROW(AgentInboxDeletedState::decode(json::parse(R"({"ids":[]})")), zentrova::platform::JsonError);
    EXPECT_TRUE(AgentInboxDeletedState::decode(json::parse(R"({})")).ids.empty());
    EXPECT_EQ(readState(3, {{"a", 5}}).encode(),
              json::parse(R"({"schemaVersion":1,"upTo":3,"ids":{"a":5}})"));
}

TEST(AgentInboxValuesTest, FingerprintsAndPushAcceptance) {
    // A fixed secret makes the derived keys the same on each run.
    const AccountKeys keys(Bytes(32, 0x42));
    const std::string fingerprint = AgentInboxAccount::fingerprint(keys.contentKeyPair().publicKey);
    // The fingerprint is the first 8 bytes of the SHA-256 in lowercase hex, hence 16 digits.
    EXPECT_EQ(fingerprint.size(), 16u);
    EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);
    // SHA-256 of the empty input begins e3b0c44298fc1c14.
    EXPECT_EQ(AgentInboxAccount::fingerprint({}), "e3b0c44298fc1c14");
    // Both content key pairs belong to the account, so the fingerprint of either one must be
    // recognised as its own.
    const auto both = AgentInboxAccount::fingerprints(keys);
    EXPECT_TRUE(both.contains(fingerprint));
    EXPECT_TRUE(both.contains(AgentInboxAccount::fingerprint(keys.upstreamContentKeyPair().publicKey)));

    struct Case {
        std::optional<std::string> push;
        std::optional<std::string> current;
        bool accepted;
    };
    // A push without a fingerprint, whether absent or empty, is accepted whatever the current
    // account is. One that names an account must match the current fingerprint, so it is refused
    // when there is none.
    const Case cases[] = {{std::nullopt, std::nullopt, true},
                          {"", std::nullopt, true},
                          {"a", std::nullopt, false},
                          {"a", "a", true},
                          {"a", "b", false},
                          {std::nullopt, "b", true}};
    for (const auto& c : cases)
        EXPECT_EQ(AgentInboxAccount::accepts(c.push, c.current), c.accepted)
            << c.push.value_or("-") << " " << c.current.value_or("-");
}
