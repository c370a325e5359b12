// Decoding one relay message for the phone's timeline: every content shape agents write to its role,
// preview, turn end and raw chat row; undecryptable content to a placeholder; transcript pages with
// duplicate ids and without a readable reply; the user-set title; the reason a session stays unreadable.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Models/TerminalMirrorInfo.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/SyncEngine/SyncCoordinator.hpp"
#include "kit/tests/SyncEngineDecodeFixtures.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

// Feeds sealed messages to the static decoding functions of `SyncCoordinator` and compares what
// comes back. The first test walks a table: each row's name picks a fixture plaintext, which is
// sealed into a message and decoded twice, once as a timeline row and once as a raw chat row. The
// later tests take the paths the table leaves out, such as wrong keys, null objects, pages with
// repeated ids, titles and error mapping. They share no state, since each one that needs a crypto
// asks the fixtures for its own.
struct DecodeCase {
    // Looks up the plaintext in the fixtures and labels a failed check, so it has to match a
    // fixture name exactly.
    std::string_view name;
    TimelineRole role;
    // Compared without trimming: "text-agent" expects " plain reply " with both spaces kept. An
    // empty text means the row still exists but has nothing to preview, as for thinking, sidechain
    // and tool content.
    std::string_view text;
    // Independent of the text: the cases that expect true, such as "output-result" and
    // "acp-turn-end", all have an empty preview.
    bool turnEnd;
    // The raw row reports its own role, which can differ from the timeline's. "session-user-text"
    // is a user row on the timeline but stays "session" here, and "other-display-role" is a
    // session row there but "system" here. Content that decrypts without a usable role, or is no
    // JSON object, expects the unsupported-format role.
    std::string_view rawRole;
};

// Keyed by the fixture names of SyncEngineDecodeFixtures.hpp.
const DecodeCase decodeCases[] = {
    {"text-agent", TimelineRole::agent, " plain reply ", false, "agent"},
    {"text-user", TimelineRole::user, "go on", false, "user"},
    {"text-sidechain", TimelineRole::agent, "", false, "agent"},
    {"text-thinking", TimelineRole::agent, "", false, "agent"},
    {"text-empty-subagent", TimelineRole::agent, "kept", false, "agent"},
    {"text-named-subagent", TimelineRole::agent, "", false, "agent"},
    {"output-thinking-then-text", TimelineRole::agent, "the answer", false, "agent"},
    {"output-text-then-tool", TimelineRole::agent, "", false, "agent"},
    {"output-trailing-texts", TimelineRole::agent, "firstsecond", false, "agent"},
    {"output-meta", TimelineRole::agent, "", false, "agent"},
    {"output-tool-result-child", TimelineRole::agent, "", false, "agent"},
    {"output-empty-parent-tool", TimelineRole::agent, "visible", false, "agent"},
    {"output-user-inner-role", TimelineRole::agent, "", false, "agent"},
    {"output-non-object-block", TimelineRole::agent, "", false, "agent"},
    {"output-result", TimelineRole::agent, "", true, "agent"},
    {"codex-message", TimelineRole::agent, "patched the parser", false, "agent"},
    {"codex-task-complete", TimelineRole::agent, "", true, "agent"},
    {"acp-turn-aborted", TimelineRole::agent, "", true, "agent"},
    {"codex-result", TimelineRole::agent, "", false, "agent"},
    {"acp-event-text", TimelineRole::agent, "streamed", false, "agent"},
    {"acp-event-text-from-user", TimelineRole::agent, "", false, "agent"},
    {"acp-event-thinking", TimelineRole::agent, "", false, "agent"},
    {"acp-turn-end", TimelineRole::agent, "", true, "agent"},
    {"sidechain-data", TimelineRole::agent, "", false, "agent"},
    {"non-string-kind", TimelineRole::agent, "from data", false, "agent"},
    {"event", TimelineRole::agent, "", false, "agent"},
    {"session-agent-text", TimelineRole::agent, "hello from the agent", false, "session"},
    {"session-user-text", TimelineRole::user, "typed on the computer", false, "session"},
    {"session-agent-thinking", TimelineRole::session, "", false, "session"},
    {"session-turn-start", TimelineRole::session, "", false, "session"},
    {"session-turn-end", TimelineRole::agent, "", true, "session"},
    {"session-user-turn-end", TimelineRole::session, "", false, "session"},
    {"session-nested-data", TimelineRole::agent, "inner", false, "session"},
    {"session-subagent", TimelineRole::session, "", false, "session"},
    {"session-no-content", TimelineRole::session, "", false, "session"},
    {"user-object-without-text", TimelineRole::user, "消息", false, "user"},
    {"user-data-output", TimelineRole::user, "command output", false, "user"},
    {"user-data-ev-text", TimelineRole::user, "said", false, "user"},
    {"other-display-role", TimelineRole::session, "note", false, "system"},
    {"history-gap-role", TimelineRole::session, "", false, RawChatMessage::unsupportedFormatRole},
    {"undecryptable-role", TimelineRole::session, "", false, RawChatMessage::unsupportedFormatRole},
    {"blank-role", TimelineRole::session, "", false, RawChatMessage::unsupportedFormatRole},
    {"number-role", TimelineRole::session, "", false, RawChatMessage::unsupportedFormatRole},
    {"not-json", TimelineRole::session, "", false, RawChatMessage::unsupportedFormatRole},
    {"json-array", TimelineRole::session, "", false, RawChatMessage::unsupportedFormatRole},
};

// Each case goes through both decoders with the same message, so the two views of one content
// shape are pinned side by side.
TEST(SyncEngineDecodeTest, EveryContentShapeDecodesToItsRowAndRawRole) {
    auto crypto = decodeFixtureCrypto();
    // Stops before the loop when a fixture was added without a row in the table, or the other way
    // round; otherwise a new shape could go undecoded without anyone noticing.
    ASSERT_EQ(std::size(decodeCases), decodeFixturePlaintexts().size()) << "every fixture has a case";
    for (const auto& expected : decodeCases) {
        const auto& plain = decodeFixturePlaintext(expected.name);
        // The envelope is the same for every case, so the id, seq and local id checks below show
        // that these fields come from the message and do not depend on the shape of its content.
        auto message = decodeFixtureMessage("m1", 7, plain, "local-1");
        auto row = SyncCoordinator::decodeTimeline(crypto, message);
        EXPECT_EQ(row.role, expected.role) << expected.name;
        EXPECT_EQ(row.text, expected.text) << expected.name;
        EXPECT_EQ(row.isTurnEnd, expected.turnEnd) << expected.name;
        // Holds for "not-json" and "json-array" too: they decrypt, so they count as unsupported
        // content and not as encrypted placeholders.
        EXPECT_FALSE(row.isEncryptedPlaceholder) << expected.name;
        // The expected value is computed here because `std::hash` only promises equal results
        // within one run of a program, which rules out a literal. The cast matters as well: a hash
        // above the signed 64-bit maximum turns negative, and the row has to carry that same
        // converted value.
        EXPECT_EQ(row.bodyFingerprint,
                  static_cast<std::int64_t>(std::hash<std::string>{}(message.content.c)));
        EXPECT_EQ(row.id, "m1");
        EXPECT_EQ(row.seq, 7);
        EXPECT_EQ(row.localId, "local-1");
        EXPECT_EQ(row.createdAt, message.createdAt);
        // A message that came from the relay has already arrived, so the row starts as delivered
        // and is a full row, not just a receipt.
        EXPECT_EQ(row.deliveryState, MessageDeliveryState::delivered);
        EXPECT_FALSE(row.isReceiptOnly);

        auto raw = SyncCoordinator::rawChatMessage(message, crypto);
        EXPECT_EQ(raw.role, expected.rawRole) << expected.name;
        // Raw content is expected only if two things hold: the role is one that gets displayed,
        // and the plaintext mentions a "content" key. The search is textual and finds the key at
        // any depth. A display role whose plaintext lacks the key therefore expects no content,
        // and so does an unsupported role whose plaintext has it.
        EXPECT_EQ(raw.content.has_value(),
                  SyncCoordinator::isDisplayRole(raw.role) && plain.find("\"content\"") != std::string::npos)
            << expected.name;
    }
}

// Two ways to fail are covered: content that is no valid sealed text, and content that was sealed
// properly but under another key. Both must still produce a row, so that the reader sees a gap in
// the conversation.
TEST(SyncEngineDecodeTest, ContentThatDoesNotDecryptBecomesAPlaceholderNeverADroppedRow) {
    auto crypto = decodeFixtureCrypto();
    SessionMessage broken{"b", 4, "l", {"encrypted", "AAAA"}, 40, 41};
    auto row = SyncCoordinator::decodeTimeline(crypto, broken);
    EXPECT_EQ(row.role, TimelineRole::undecryptable);
    EXPECT_EQ(row.text, "无法解密");
    EXPECT_TRUE(row.isEncryptedPlaceholder);
    EXPECT_FALSE(row.isTurnEnd);
    // Readable rows carry the hash of their ciphertext, but a placeholder carries 0 although its
    // ciphertext is not empty. Code that compares fingerprints can thus see a change once the same
    // message becomes readable.
    EXPECT_EQ(row.bodyFingerprint, 0);
    EXPECT_EQ(row.id, "b");
    EXPECT_EQ(row.localId, "l");

    // A key of the right length that differs from the fixture's, so the failure comes from the key
    // and not from a malformed message: the same plaintext decodes as an agent row in the table
    // above.
    auto otherKey = SessionCrypto(std::make_shared<const DataKeySessionEncryptor>(platform::Bytes(32, 9)));
    auto sealedElsewhere = decodeFixtureMessage("x", 5, decodeFixturePlaintext("text-agent"));
    EXPECT_EQ(SyncCoordinator::decodeTimeline(otherKey, sealedElsewhere).role, TimelineRole::undecryptable);
    auto raw = SyncCoordinator::rawChatMessage(sealedElsewhere, otherKey);
    // Kept apart from the unsupported-format role, which stands for content that did decrypt but
    // has no displayable form.
    EXPECT_EQ(raw.role, RawChatMessage::undecryptableRole);
    EXPECT_FALSE(raw.content);
    EXPECT_FALSE(raw.isRelay);
}

// The fingerprint identifies the sealed bytes, not the meaning: an identical copy keeps it, while
// the same plaintext sealed again gets a new one.
TEST(SyncEngineDecodeTest, TheFingerprintFollowsTheCiphertext) {
    auto crypto = decodeFixtureCrypto();
    const auto& plain = decodeFixturePlaintext("text-agent");
    auto first = decodeFixtureMessage("a", 1, plain);
    auto resealed = decodeFixtureMessage("a", 1, plain);
    // A precondition for the last check: if two seals gave equal ciphertext, equal fingerprints
    // would be correct and the comparison would prove nothing.
    ASSERT_NE(first.content.c, resealed.content.c) << "each seal has its own nonce";
    auto copy = first;
    EXPECT_EQ(SyncCoordinator::decodeTimeline(crypto, first).bodyFingerprint,
              SyncCoordinator::decodeTimeline(crypto, copy).bodyFingerprint);
    EXPECT_NE(SyncCoordinator::decodeTimeline(crypto, first).bodyFingerprint,
              SyncCoordinator::decodeTimeline(crypto, resealed).bodyFingerprint);
}

// Calls the helpers behind row decoding on objects that are already decoded, including the null
// pointer that stands for content that is no object.
TEST(SyncEngineDecodeTest, ReplyTextAndTurnEndReadDecodedObjectsDirectly) {
    // This helper takes the object by reference, so its empty input is an empty object. The ones
    // below take a pointer and must answer null with a neutral result: no turn end, the session
    // role, an empty preview and no projection.
    EXPECT_EQ(SyncCoordinator::agentReplyText({}), "");
    EXPECT_FALSE(SyncCoordinator::isTurnEnd(nullptr));
    EXPECT_EQ(SyncCoordinator::role(nullptr), TimelineRole::session);
    EXPECT_EQ(SyncCoordinator::preview(nullptr), "");
    EXPECT_EQ(SyncCoordinator::sessionProjection(nullptr), std::nullopt);

    // The reply text is read whatever the top-level role says; the preview asks for an agent first.
    auto userReply = decodeFixtureObject(R"({"role":"user","content":{"text":"typed"}})");
    // `objectValue()` returns a pointer into `userReply`, which therefore has to stay alive while
    // the result is in use.
    EXPECT_EQ(SyncCoordinator::agentReplyText(*userReply.objectValue()), "typed");
    auto projection = SyncCoordinator::sessionProjection(
        decodeFixtureObject(R"({"role":"session","content":{"ev":{"t":"turn_start"}}})").objectValue());
    ASSERT_TRUE(projection);
    // A turn start does give a projection, with the session role and no text, whereas a null
    // object gives none. Callers can tell an event without text from content that is not a session
    // object.
    EXPECT_EQ(*projection, (SessionProjection{TimelineRole::session, "", false, true}));
}

// Covers building a page from messages in arbitrary order: rows are sorted by seq, an id appears
// once, and the target names the reply that was read.
TEST(SyncEngineDecodeTest, APageKeepsTheLowestSeqOfADuplicateAndNamesNoTargetWithoutAReadableReply) {
    auto crypto = decodeFixtureCrypto();
    auto prompt = decodeFixtureMessage("p", 1, R"({"role":"user","content":{"type":"text","text":"go"}})");
    auto early = decodeFixtureMessage("r", 2, R"({"role":"agent","content":{"text":"first copy"}})");
    auto late = decodeFixtureMessage("r", 9, R"({"role":"agent","content":{"text":"second copy"}})");
    // The input order is seq 9, 1, 2, so keeping the first copy met would wrongly pick "second
    // copy". By seq the page holds the prompt (1) and then the reply (2), and the copy at 9 is
    // dropped.
    auto page = SyncCoordinator::transcriptPage({late, prompt, early}, "s1", crypto);
    ASSERT_EQ(page.items.size(), 2u);
    const auto* prompted = page.items[0].as<ChatItem::UserText>();
    ASSERT_NE(prompted, nullptr);
    EXPECT_EQ(prompted->text, "go");
    const auto* reply = page.items[1].as<ChatItem::AgentText>();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->text, "first copy");
    ASSERT_TRUE(page.target);
    EXPECT_EQ(page.target->rowID, page.items[1].id());
    // The target reaches to the seq of the copy that was kept, 2, and not to the 9 of the dropped
    // one.
    EXPECT_EQ(page.target->through, 2);

    // The variant without a session id must choose and order the same rows, hence the same ids at
    // each index.
    auto items = SyncCoordinator::transcriptItems({late, prompt, early}, crypto);
    ASSERT_EQ(items.size(), page.items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].id(), page.items[i].id());

    SessionMessage broken{"u", 3, std::nullopt, {"encrypted", "AAAA"}, 3, 3};
    // The page has a readable prompt and an undecryptable message given twice. Neither can be a
    // target: the prompt is the user's own, and the other cannot be read.
    auto unread = SyncCoordinator::transcriptPage({broken, prompt, broken}, "s1", crypto);
    EXPECT_FALSE(unread.target) << "an undecryptable row is never a reply";
}

// Pins which name counts as chosen by the user, how it is trimmed, and when the bot's name may
// stand in.
TEST(SyncEngineDecodeTest, TheCustomTitleTable) {
    auto metadata = [](std::optional<std::string> name, std::optional<std::string> botName, bool mirrored,
                       std::optional<bool> custom) {
        SessionMetadata m;
        m.name = std::move(name);
        if (botName)
            m.bot = BotMetadata{"b1", *botName};
        // Only the presence of the mirror matters to these cases, so its fields keep their
        // defaults.
        if (mirrored)
            m.zentrovaMirror = TerminalMirrorInfo{};
        // Stays a three-way value: for a mirrored session an unset flag and an explicit false both
        // give no title, and only true lets the name through.
        m.nameCustom = custom;
        return m;
    };
    // Without a mirror, a name is trimmed and wins over the bot's, and the bot's is used only when
    // the name is absent: a name of three spaces gives no title even though the bot is called
    // "Helper". With a mirror, the name needs the custom flag, and the bot's name is not used at
    // all.
    struct Case {
        SessionMetadata metadata;
        std::optional<std::string> title;
    } cases[] = {
        {metadata("   ", "Helper", false, std::nullopt), std::nullopt},
        {metadata(std::nullopt, "  Helper \n", false, std::nullopt), "Helper"},
        {metadata(" Release ", "Helper", false, std::nullopt), "Release"},
        {metadata(std::nullopt, std::nullopt, false, std::nullopt), std::nullopt},
        {metadata("Mirror name", std::nullopt, true, std::nullopt), std::nullopt},
        {metadata("Mirror name", std::nullopt, true, false), std::nullopt},
        {metadata(" Renamed ", std::nullopt, true, true), "Renamed"},
        {metadata(std::nullopt, "Helper", true, std::nullopt), std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(SyncCoordinator::customTitle(cases[i].metadata), cases[i].title) << "case " << i;
}

// Two crypto errors have a reason of their own; everything else falls back to the old pairing.
TEST(SyncEngineDecodeTest, UnreadableReasonsFollowTheCryptoError) {
    using Code = SessionCryptoError::Code;
    // The last rows are the awkward ones: a foreign exception, a thrown int that no
    // `std::exception` handler would catch, and a null pointer. `std::rethrow_exception` must not
    // be given null, so that case needs an answer before any rethrow.
    struct Case {
        std::exception_ptr error;
        SessionUnreadableReason reason;
    } cases[] = {
        {std::make_exception_ptr(SessionCryptoError(Code::unsupportedVersion)),
         SessionUnreadableReason::needsUpdate},
        {std::make_exception_ptr(SessionCryptoError(Code::tombstoned)), SessionUnreadableReason::destroyed},
        {std::make_exception_ptr(SessionCryptoError(Code::decryptionFailed)),
         SessionUnreadableReason::oldPairing},
        {std::make_exception_ptr(SessionCryptoError(Code::missingDataEncryptionKey)),
         SessionUnreadableReason::oldPairing},
        {std::make_exception_ptr(std::runtime_error("other")), SessionUnreadableReason::oldPairing},
        {std::make_exception_ptr(42), SessionUnreadableReason::oldPairing},
        {nullptr, SessionUnreadableReason::oldPairing},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(SyncCoordinator::unreadableReason(cases[i].error), cases[i].reason) << "case " << i;
}

} // namespace
} // namespace zentrova::kit
