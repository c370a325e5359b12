// The sync engine's page helpers: raw rows of decrypted, undecryptable and unknown messages, one page
// sorted and de-duplicated into chat items with the session's read target, and the user-set title.

#include "kit/SyncEngine/SyncCoordinator.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Models/TerminalMirrorInfo.hpp"
#include "kit/SessionCrypto.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using platform::Json;

// Every call builds a separate object from the same fixed key, so what `sealedMessage` encrypts
// with its own instance opens with the `c` that a test holds.
SessionCrypto crypto() {
    return SessionCrypto(std::make_shared<const DataKeySessionEncryptor>(platform::Bytes(32, 3)));
}

// Encrypts the text, then wraps the bytes in Base64 as the "encrypted" content. `seq` also fills
// the last two fields, so they rise in step with the sequence.
SessionMessage sealedMessage(const std::string& id, std::int64_t seq, const std::string& plain) {
    auto bytes = crypto().encryptor()->encrypt(
        platform::ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
    return {id, seq, std::nullopt, {"encrypted", Base64Coding::encode(bytes)}, seq, seq};
}

TEST(SyncCoordinatorTest, ProjectsEveryMessageToARawRowWithoutThrowing) {
    auto c = crypto();
    // The well-formed row comes first: it shows that key and sealing work, so the failures below
    // come from the text itself.
    auto relay = SyncCoordinator::rawChatMessage(
        sealedMessage("a", 1, R"({"role":"agent","content":{"text":"hi"},"meta":{"src":"relay"}})"), c);
    EXPECT_EQ(relay.role, "agent");
    EXPECT_TRUE(relay.isRelay);
    EXPECT_TRUE(relay.content);
    // All four texts decrypt but give no usable role: no JSON, an array instead of an object, a
    // role of spaces, and a role name that a message may not claim for itself.
    struct Case {
        std::string plain;
        std::string_view role;
    } cases[] = {{"not json", RawChatMessage::unsupportedFormatRole},
                 {R"([1])", RawChatMessage::unsupportedFormatRole},
                 {R"({"role":"  "})", RawChatMessage::unsupportedFormatRole},
                 {R"({"role":"kx-history-gap"})", RawChatMessage::unsupportedFormatRole}};
    for (const auto& k : cases) {
        auto raw = SyncCoordinator::rawChatMessage(sealedMessage("m", 2, k.plain), c);
        EXPECT_EQ(raw.role, k.role) << k.plain;
        EXPECT_FALSE(raw.content) << k.plain;
    }
    // This payload was never sealed with the key, so it must get the undecryptable role, not the
    // unsupported one.
    SessionMessage broken{"b", 3, std::nullopt, {"encrypted", "AAAA"}, 0, 0};
    EXPECT_EQ(SyncCoordinator::rawChatMessage(broken, c).role, RawChatMessage::undecryptableRole);
}

TEST(SyncCoordinatorTest, APageIsSortedAndDeduplicatedAndNamesItsReadTarget) {
    auto c = crypto();
    auto prompt = sealedMessage("p", 1, R"({"role":"user","content":{"type":"text","text":"go"}})");
    auto reply = sealedMessage("r", 2, R"({"role":"agent","content":{"text":"done"}})");
    // Three rows go in out of order with the reply twice; two items come out, sequence 1 before 2.
    auto page = SyncCoordinator::transcriptPage({reply, prompt, reply}, "s1", c);
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[0].id(), "p");
    ASSERT_NE(page.items[1].as<ChatItem::AgentText>(), nullptr);
    // The assertion stops the test before an empty target is dereferenced.
    ASSERT_TRUE(page.target);
    EXPECT_EQ(page.target->rowID, page.items[1].id());
    EXPECT_EQ(page.target->through, 2);
    // A page holding just the user's prompt has no target, so the 2 above comes from the agent's
    // reply.
    EXPECT_FALSE(SyncCoordinator::transcriptPage({prompt}, "s1", c).target);
}

TEST(SyncCoordinatorTest, TheCustomTitleIsTheUsersNameOnly) {
    SessionMetadata named;
    named.name = "  Release work \n";
    EXPECT_EQ(SyncCoordinator::customTitle(named), "Release work");
    SessionMetadata bot;
    // With no `name` set, the bot's name serves as the title.
    bot.bot = BotMetadata{"b1", "Helper"};
    EXPECT_EQ(SyncCoordinator::customTitle(bot), "Helper");
    SessionMetadata blank;
    blank.name = "   ";
    EXPECT_EQ(SyncCoordinator::customTitle(blank), std::nullopt);
    EXPECT_EQ(SyncCoordinator::customTitle(std::nullopt), std::nullopt);
    auto mirrored = named;
    // A default-constructed mirror is enough: its presence hides the name until `nameCustom` is
    // set.
    mirrored.zentrovaMirror = TerminalMirrorInfo{};
    EXPECT_EQ(SyncCoordinator::customTitle(mirrored), std::nullopt) << "a mirror's name is not the user's";
    mirrored.nameCustom = true;
    EXPECT_EQ(SyncCoordinator::customTitle(mirrored), "Release work");
}

} // namespace
} // namespace zentrova::kit
