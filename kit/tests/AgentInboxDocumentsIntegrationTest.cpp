// The inbox documents as another computer and another device write and read them (Node's zlib and
// tweetnacl), against ours.

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Inbox/AgentInboxCodec.hpp"
#include "kit/tests/AgentInboxTestSupport.hpp"
#include "platform/Json.hpp"
#include "platform/crypto/Bytes.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;
using zentrova::platform::Bytes;
using zentrova::platform::Hex;
namespace json = zentrova::platform::json;

namespace {

// Both directions share one account. The keys travel to the Node helper as hex because its
// arguments are text, and the fixed key bytes make both sides work with the same pair on every
// run.
class AgentInboxDocumentsIntegrationTest : public ::testing::Test {
protected:
    std::string publicHex() const { return Hex::encode(keys.contentKeyPair().publicKey); }
    std::string secretHex() const { return Hex::encode(keys.contentKeyPair().secretKey); }
    AccountKeys keys{Bytes(32, 0x42)};
};

} // namespace

TEST_F(AgentInboxDocumentsIntegrationTest, TheirDocumentsOpenHere) {
    // The arguments after the key give the machine, the number of messages and updatedAt. Message
    // ids count from 1, so index 1 holds mac-1-m2 and index 2 has the body body/3.
    const AgentInboxRing ring = AgentInboxCodec::decodeRing(
        inboxNode({"ring", publicHex(), "mac-1", "3", "42"}), keys.contentKeyPair().secretKey);
    EXPECT_EQ(ring.machineId, "mac-1");
    EXPECT_EQ(ring.updatedAt, 42);
    ASSERT_EQ(ring.messages.size(), 3u);
    EXPECT_EQ(ring.messages[1].id, "mac-1-m2");
    EXPECT_EQ(ring.messages[1].level, AgentInboxLevel::warning);
    EXPECT_EQ(ring.messages[2].body, "body/3");
    ASSERT_EQ(ring.messages[2].attachments.size(), 1u);
    EXPECT_EQ(ring.messages[2].attachments[0].refs, std::vector<std::string>{"r3"});

    // 500 becomes upTo and each id=time argument becomes one mark. The id b/c checks that a slash
    // survives the other writer's JSON.
    const auto read = AgentInboxCodec::decodeReadState(
        inboxNode({"read", publicHex(), "500", "a=900", "b/c=700"}), keys.contentKeyPair().secretKey);
    EXPECT_EQ(read, (AgentInboxReadState{500, {{"a", 900}, {"b/c", 700}}}));
    const auto deleted = AgentInboxCodec::decodeDeletedState(inboxNode({"deleted", publicHex(), "x=1"}),
                                                             keys.contentKeyPair().secretKey);
    EXPECT_EQ(deleted, (AgentInboxDeletedState{{{"x", 1}}}));

    // The plain format another writer may still send.
    const auto plain = AgentInboxCodec::decodeDeletedState(
        inboxNode({"seal", publicHex(), "1", R"({"ids":{"y":2}})"}), keys.contentKeyPair().secretKey);
    // The helper sealed this with format 1 and without a schemaVersion, and it must still give the
    // mark for y.
    EXPECT_EQ(plain, (AgentInboxDeletedState{{{"y", 2}}}));
}

TEST_F(AgentInboxDocumentsIntegrationTest, OurDocumentsOpenThere) {
    AgentInboxRing ring{.machineId = "mac-2", .updatedAt = 9};
    ring.messages.push_back(
        {.id = "m", .title = "t", .body = "a/b", .createdAt = 5, .machineId = "mac-2", .sessionId = "s"});
    // The ring is parsed before it is compared, so this checks its fields and not its key order or
    // escaping.
    const auto ringJSON = json::parse(
        inboxNode({"open", secretHex(), AgentInboxCodec::encodeRing(ring, keys.contentKeyPair().publicKey)}));
    EXPECT_EQ(ringJSON["schemaVersion"], 1);
    EXPECT_EQ(ringJSON["machineId"], "mac-2");
    EXPECT_EQ(ringJSON["messages"][0]["body"], "a/b");
    EXPECT_EQ(ringJSON["messages"][0]["sessionId"], "s");

    const AgentInboxReadState read{3, {{"p/q", 8}}};
    const std::string readText = inboxNode(
        {"open", secretHex(), AgentInboxCodec::encodeReadState(read, keys.contentKeyPair().publicKey)});
    // States are compared as text, character for character. This pins the sorted keys and the
    // escaped slash as the other side sees them after decrypting and inflating.
    EXPECT_EQ(readText, R"({"ids":{"p\/q":8},"schemaVersion":1,"upTo":3})");
    const std::string deletedText =
        inboxNode({"open", secretHex(),
                   AgentInboxCodec::encodeDeletedState({{{"z", 4}}}, keys.contentKeyPair().publicKey)});
    // A deleted state has no upTo, so only the marks and the schema version may appear.
    EXPECT_EQ(deletedText, R"({"ids":{"z":4},"schemaVersion":1})");
}
