/*
 * Checks the JSON form and the equality of small identity values: agents, conversation aliases and
 * native sessions. Values are written as compact JSON, compared with the exact text and read back,
 * and damaged JSON must end in an exception. The expected text has its keys in alphabetical order,
 * not in the order of the struct's fields.
 */
#include "domain/AgentIdentity.hpp"
#include "domain/ConversationAlias.hpp"
#include "domain/NativeSessionIdentity.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace zentrova::domain;
using zentrova::platform::Json;
namespace json = zentrova::platform::json;

TEST(AgentIdentityTest, BuiltInOrderAndWireIds) {
    const auto& all = AgentIdentity::builtIn();
    ASSERT_EQ(all.size(), 8u);
    // The position counts as well as the size, so an agent added before kimi breaks this check.
    EXPECT_EQ(all[3], AgentIdentity::kimi);
    EXPECT_EQ(json::writeCompact(Json(AgentIdentity::openCode)), R"({"id":"opencode"})");
    EXPECT_EQ(json::writeCompact(Json(AgentIdentity::openClaw)), R"({"id":"openclaw"})");
    auto uuid = UUID::fromString("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    // The id takes the lower-case form of the UUID, so a UUID typed in capitals gives the same
    // agent id.
    EXPECT_EQ(AgentIdentity::customACP(*uuid).id, "custom:6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    EXPECT_EQ(json::parse(R"({"id":"codex"})").get<AgentIdentity>(), AgentIdentity::codex);
    EXPECT_THROW(json::parse(R"({"id":3})").get<MachineIdentity>(), std::exception);
}

TEST(ConversationAliasTest, RoundTripAndStrictDecoding) {
    ConversationAlias alias{ConversationAliasKind::legacyMachine, "m-1", "c-1",
                            ConversationAliasSource::macMirror, 42};
    Json j = alias;
    EXPECT_EQ(
        json::writeCompact(j),
        R"({"conversation_id":"c-1","created_ms":42,"kind":"legacy_machine","source":"mac_mirror","value":"m-1"})");
    EXPECT_EQ(j.get<ConversationAlias>(), alias);

    // Each damaged copy starts from the valid j and differs in one point, so a throw can be put
    // down to that point: a camel-case name, a missing field, or a fraction where an integer is
    // needed.
    Json camel = j;
    camel["kind"] = "legacyMachine";
    EXPECT_THROW(camel.get<ConversationAlias>(), std::exception);
    Json missing = j;
    missing.erase("created_ms");
    EXPECT_THROW(missing.get<ConversationAlias>(), std::exception);
    Json floating = j;
    floating["created_ms"] = 4.5;
    EXPECT_THROW(floating.get<ConversationAlias>(), std::exception);

    EXPECT_EQ(conversationAliasKindWire.allCases().size(), 5u);
    // parse() answers an unknown wire name with nullopt, whereas decoding a whole alias with such
    // a name throws.
    EXPECT_EQ(conversationAliasSourceWire.parse("daemon_mirror"), ConversationAliasSource::daemonMirror);
    EXPECT_EQ(conversationAliasSourceWire.parse("daemonMirror"), std::nullopt);
}

TEST(NativeSessionIdentityTest, AllThreeFieldsMakeTheKey) {
    NativeSessionIdentity a{"m", "claude", "n"};
    // Only the agent differs from a. The same native id on the same machine may occur under two
    // agents, and the two must remain separate keys in the set.
    NativeSessionIdentity b{"m", "codex", "n"};
    std::unordered_set<NativeSessionIdentity> set{a, b};
    EXPECT_EQ(set.size(), 2u);
    Json j = a;
    EXPECT_EQ(json::writeCompact(j), R"({"agent_id":"claude","machine_id":"m","native_id":"n"})");
    EXPECT_EQ(j.get<NativeSessionIdentity>(), a);
    j.erase("native_id");
    EXPECT_THROW(j.get<NativeSessionIdentity>(), std::exception);
}
