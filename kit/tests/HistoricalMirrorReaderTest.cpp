// The reader of messages the terminal mirror wrote under a session's other key id.

#include "kit/Mirror/HistoricalMirrorReader.hpp"

#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Bytes;
using zentrova::platform::Json;

namespace {

// A well-formed UUID, which a session with no agent name needs: the same metadata with the id "c1"
// gets no reader.
const std::string uuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
// The keys are a function-local static, built on the first call, so later calls return a reference
// to the same object.
const AccountKeys& historicalKeys() {
    static const AccountKeys k(Bytes(32, 0x33));
    return k;
}

// The defaults describe a session that does get a reader: read-only, not bridged, started by
// "terminal" on "mac-1". A refusal case can therefore change one argument and leave the rest
// valid.
SessionMetadata metadata(std::optional<std::string> agent, std::string id, bool readOnly = true,
                         std::optional<bool> bridge = std::nullopt,
                         std::optional<std::string> startedBy = "terminal") {
    SessionMetadata m;
    m.startedBy = std::move(startedBy);
    m.machineId = std::string("mac-1");
    m.zentrovaMirror =
        TerminalMirrorInfo{"terminal", std::move(id), readOnly, std::nullopt, std::move(agent), bridge};
    return m;
}

// Stands for the key the session already uses. It differs from the derived keys in these tests, so
// make() has a second key to offer.
const Bytes primary(32, 0x44);

std::optional<HistoricalMirrorReader> reader(const SessionMetadata& m) {
    return HistoricalMirrorReader::make(m, historicalKeys(), primary);
}

// Builds a message the way the mirror stores it: the JSON text is encrypted under the key, then
// Base64-coded. The defaults pass the reader's envelope checks, namely a localId of "kx-" plus 32
// hex digits (35 characters) and a seq of 1, so a test overrides just the part it wants refused.
SessionMessage sealed(const Bytes& key, const Json& body, std::string localId = "kx-" + std::string(32, 'a'),
                      std::int64_t seq = 1) {
    std::string text = body.dump();
    SessionMessage m;
    m.seq = seq;
    m.localId = std::move(localId);
    m.content = {"encrypted",
                 Base64Coding::encode(AESGCMEnvelope::encrypt(zentrova::platform::bytesOf(text), key))};
    return m;
}

Json userTurn() {
    return Json::parse(R"({"role": "user", "meta": {"sentFrom": "zentrova-terminal-mirror"},
        "content": {"type": "text", "text": "hi"}})");
}

// The data argument is JSON text placed under content.data, so a caller supplies the inner record
// while the role and the sentFrom mark stay valid.
Json assistantTurn(const char* data) {
    Json turn = Json::parse(R"({"role": "agent", "meta": {"sentFrom": "zentrova-terminal-mirror"},
        "content": {"type": "output"}})");
    turn["content"]["data"] = Json::parse(data);
    return turn;
}

} // namespace

TEST(HistoricalMirrorReaderTest, ReadersExistOnlyForTerminalMirrorsWithAnotherKey) {
    auto claude = reader(metadata(std::nullopt, uuid));
    ASSERT_TRUE(claude);
    // With no agent name the session counts as Claude, and its key is derived from the id with the
    // label "adopt:claude:" in front. Codex below derives from the bare id, so the same uuid gives
    // two different keys.
    EXPECT_EQ(claude->key(),
              MirrorSessionWriter::dataKey(historicalKeys().masterSecret(), "mac-1", "adopt:claude:" + uuid));
    auto codex = reader(metadata(std::string("codex"), uuid));
    ASSERT_TRUE(codex);
    EXPECT_EQ(codex->key(), MirrorSessionWriter::dataKey(historicalKeys().masterSecret(), "mac-1", uuid));
    // For dsh the id must carry the "session-" prefix; the bare uuid is among the refusals below.
    EXPECT_TRUE(reader(metadata(std::string("dsh"), "session-" + uuid)));

    struct Case {
        const char* name;
        SessionMetadata metadata;
    };
    // The helper fixes the machine id, so this case is edited afterwards. An empty string must be
    // refused although the optional holds a value, because the machine id goes into the key
    // derivation.
    auto noMachine = metadata(std::nullopt, uuid);
    noMachine.machineId = std::string("");
    // Each row departs from an accepted session in one respect, so a reader that appears points to
    // the single condition that was not enforced.
    for (const auto& c : std::vector<Case>{
             {"not started by the terminal", metadata(std::nullopt, uuid, true, std::nullopt, std::nullopt)},
             {"started by the daemon", metadata(std::nullopt, uuid, true, std::nullopt, "daemon")},
             {"no machine id", noMachine},
             {"writable", metadata(std::nullopt, uuid, false)},
             {"bridged", metadata(std::nullopt, uuid, true, true)},
             {"other agent", metadata(std::string("gemini"), uuid)},
             {"claude id not a UUID", metadata(std::nullopt, "c1")},
             {"dsh id without prefix", metadata(std::string("dsh"), uuid)},
         }) {
        EXPECT_FALSE(reader(c.metadata)) << c.name;
    }
    // When the derived key equals the primary one there is no other key to read with, so make()
    // returns nothing even for otherwise valid metadata.
    auto same = metadata(std::string("codex"), uuid);
    EXPECT_FALSE(HistoricalMirrorReader::make(same, historicalKeys(), codex->key()));
}

TEST(HistoricalMirrorReaderTest, OpensOnlyPlainTextTurnsOfTheMirror) {
    // Takes the reader out of the temporary optional into a local, so that the key used throughout
    // the test belongs to an object that is still alive.
    auto r = *reader(metadata(std::nullopt, uuid));
    const Bytes& key = r.key();
    const char* text =
        R"({"type": "assistant", "message": {"role": "assistant", "content": [{"type": "text", "text": "a"}]}})";
    EXPECT_TRUE(r.read(sealed(key, userTurn())));
    EXPECT_TRUE(r.read(sealed(key, assistantTurn(text))));
    // Upper-case hex digits are accepted in the localId, while the "KX-" row below shows that the
    // prefix itself is case-sensitive.
    EXPECT_TRUE(r.read(sealed(key, userTurn(), "kx-" + std::string(32, 'A'))));
    // Only a boolean true marks a sidechain. The string "yes" does not, so this turn is still
    // read.
    auto sidechainString = assistantTurn(text);
    sidechainString["content"]["data"]["isSidechain"] = "yes";
    EXPECT_TRUE(r.read(sealed(key, sidechainString)));
    // The result is the decrypted body. It is compared as parsed JSON, so formatting and key order
    // play no part.
    auto body = r.read(sealed(key, userTurn()));
    EXPECT_EQ(Json::parse(zentrova::platform::textOf(*body)), userTurn());

    auto sidechain = assistantTurn(text);
    sidechain["content"]["data"]["isSidechain"] = true;
    auto otherWriter = userTurn();
    otherWriter["meta"]["sentFrom"] = "phone";
    auto bareString = userTurn();
    bareString["content"] = "hi";
    struct Case {
        const char* name;
        SessionMessage message;
    };
    // Apart from the "other key" row, these messages are sealed under the right key. They would
    // decrypt, so the refusal has to come from the checks on seq, localId or body. The tool use
    // row shows that one block that is not text rules out the whole turn, even beside a valid text
    // block.
    for (const auto& c : std::vector<Case>{
             {"seq 0", sealed(key, userTurn(), "kx-" + std::string(32, 'a'), 0)},
             {"31 digits", sealed(key, userTurn(), "kx-" + std::string(31, 'a'))},
             {"33 digits", sealed(key, userTurn(), "kx-" + std::string(33, 'a'))},
             {"upper-case prefix", sealed(key, userTurn(), "KX-" + std::string(32, 'a'))},
             {"not hex", sealed(key, userTurn(), "kx-" + std::string(31, 'a') + "g")},
             {"other key", sealed(Bytes(32, 1), userTurn())},
             {"tool use beside text",
              sealed(key, assistantTurn(R"({"type": "assistant", "message": {"role": "assistant", "content":
                  [{"type": "text", "text": "a"}, {"type": "tool_use", "id": "t"}]}})"))},
             {"empty content",
              sealed(key, assistantTurn(
                              R"({"type": "assistant", "message": {"role": "assistant", "content": []}})"))},
             {"sidechain", sealed(key, sidechain)},
             {"another writer", sealed(key, otherWriter)},
             {"bare string content", sealed(key, bareString)},
         }) {
        EXPECT_FALSE(r.read(c.message)) << c.name;
    }
    auto noLocalId = sealed(key, userTurn());
    noLocalId.localId.reset();
    EXPECT_FALSE(r.read(noLocalId));
    // The ciphertext stays valid and just the type tag changes, so the tag alone must be enough to
    // refuse the message.
    auto notEncrypted = sealed(key, userTurn());
    notEncrypted.content.t = "plain";
    EXPECT_FALSE(r.read(notEncrypted));
    auto badBase64 = sealed(key, userTurn());
    // A trailing newline makes the Base64 invalid here; the decoding must not skip whitespace.
    badBase64.content.c += "\n";
    EXPECT_FALSE(r.read(badBase64));
}

TEST(HistoricalMirrorReaderTest, TheSessionCryptoFallsBackToItForOlderMirrorMessages) {
    // A Claude Code session now under its plain key; its older lines were sealed under the adopted one.
    Bytes plainKey = MirrorSessionWriter::dataKey(historicalKeys().masterSecret(), "mac-1", uuid);
    // Used just to encrypt the metadata under the plain key, so that the crypto under test can
    // open it as the session's own.
    SessionCrypto sealing(std::make_shared<const DataKeySessionEncryptor>(plainKey));
    Session session;
    session.id = "s1";
    // The plain key is wrapped with the account keys, which lets the crypto below recover it from
    // the session record.
    session.dataEncryptionKey = Base64Coding::encode(historicalKeys().wrap(plainKey));
    session.metadata = sealing.encryptMetadataDictionary(Json::parse(
        R"({"startedBy": "terminal", "machineId": "mac-1",
            "zentrovaMirror": {"source": "terminal", "claudeSessionId": ")" +
        uuid + R"(", "readOnly": true}})"));
    SessionCrypto crypto(historicalKeys(), session, false);
    // Returns a separate crypto with the fallback and leaves the first one as it was. That is why
    // the same message throws on one and opens on the other below.
    auto reading = crypto.readingMacHistory(session, historicalKeys(), HistoricalMirrorReader::factory());
    ASSERT_TRUE(reading.readsMacHistory());
    Bytes older =
        MirrorSessionWriter::dataKey(historicalKeys().masterSecret(), "mac-1", "adopt:claude:" + uuid);
    auto message = sealed(older, userTurn());
    EXPECT_THROW(crypto.decryptMessage(message), SessionCryptoError);
    EXPECT_EQ(Json::parse(zentrova::platform::textOf(reading.decryptMessage(message))), userTurn());
}
